# trace/riscv32/count.s: the count form of DEBUG_CODE for RV32 firmware with no OS (rv32i,
# rv32e, with or without C, M and A): the image runs at the addresses it was linked at.
# Given to as ahead of the program with trace/riscv32/end.s after it, in a file traced
# with tlac --before (tlac-cc does all of that).
#
# Each trace point adds one to a 4-byte cell of its own in .bss.tlac_cells (NOBITS: zeroed
# by any start-up code that clears .bss*, no flash); the map from trace points to cells is
# the section .debug_tlac_cells, never loaded, read by tlac-report from the ELF (12 bytes a
# trace point: its address, its cell's address, the cell's size). ld keeps it under
# --gc-sections and writes 0 for a trace point whose function it removed.
#     addi  sp, sp, -16         an interrupt handler's pushes go below it
#     sw    t0, 0(sp)
#     sw    t1, 4(sp)
#     lui   t0, %hi(cell)       (ld may relax it into a gp-relative access)
#     with A:     addi t0, t0, %lo(cell); li t1, 1; amoadd.w zero, t1, (t0)
#     without A:  lw t1, %lo(cell)(t0); addi t1, t1, 1; sw t1, %lo(cell)(t0)
#     lw    t1, 4(sp)
#     lw    t0, 0(sp)
#     addi  sp, sp, 16
# t0 and t1 exist in RV32E too. Nothing in it changes a register but for its time, and
# RISC-V has no flags. With the A extension (tlac-cc reads -march; by hand, leave out
# --defsym TLAC_NO_ATOMIC=1) the increment is one atomic add: exact whatever interrupts or
# harts do. Without it, an interrupt between the load and the store that runs the same
# trace point loses one of the two counts.
	.set	.Ltlac_form, 0		# hit.s makes it 1
	.macro	DEBUG_CODE
	.if	\@ - 1 != .Ltlac_skip_n	# not right after an ebreak
	tlac_point .Ltlac_form
	.endif
	.endm

# Semihosting is the uncompressed sequence slli x0, x0, 0x1f; ebreak; srai x0, x0, 7, which
# the host knows only whole: no trace point goes between the ebreak and what follows it (the
# ebreak macro below; as the encoding, so that it is the instruction and not the macro).
	.set	.Ltlac_skip_n, -2
	.macro	ebreak
	.4byte	0x00100073
	.set	.Ltlac_skip_n, \@
	.endm

	.pushsection .bss.tlac_cells, "aw", @nobits
	.balign	4
.Ltlac_cells_start:
	.popsection

	.macro	tlac_point hit
.Ltlac_point\@:
	addi	sp, sp, -16
	sw	t0, 0(sp)
	sw	t1, 4(sp)
	.pushsection .bss.tlac_cells, "aw", @nobits
	.if	\hit
.Ltlac_cell\@:
	.zero	1
	.else
	.balign	4
.Ltlac_cell\@:
	.zero	4
	.endif
	.popsection
	lui	t0, %hi(.Ltlac_cell\@)
	.if	\hit
	li	t1, 1
	sb	t1, %lo(.Ltlac_cell\@)(t0)
	.else
	.ifdef	TLAC_NO_ATOMIC
	lw	t1, %lo(.Ltlac_cell\@)(t0)
	addi	t1, t1, 1
	sw	t1, %lo(.Ltlac_cell\@)(t0)
	.else
	addi	t0, t0, %lo(.Ltlac_cell\@)
	li	t1, 1
	.option	push
	.option	arch, +a
	amoadd.w zero, t1, (t0)
	.option	pop
	.endif
	.endif
	lw	t1, 4(sp)
	lw	t0, 0(sp)
	addi	sp, sp, 16
	.pushsection .debug_tlac_cells, "", @progbits
	.4byte	.Ltlac_point\@, .Ltlac_cell\@, 4 - 3 * \hit
	.popsection
	.endm
