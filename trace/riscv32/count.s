# trace/riscv32/count.s: the count form of DEBUG_CODE for RV32 firmware with no OS (rv32i,
# rv32e, with or without C, M and A): the image runs at the addresses it was linked at.
# Given to as ahead of the program with trace/riscv32/end.s after it, in a file traced
# with tlac --before (tlac-cc does all of that).
#
# Each trace point has a cell of its own in .bss.tlac_cells (NOBITS: zeroed by any start-up
# code that clears .bss*, no flash), 4 bytes (count) or 1 (hit); the map from trace points to
# cells is the section .debug_tlac_cells, never loaded, read by tlac-report from the ELF (12
# bytes a trace point: its address, its cell's address, the cell's size). ld keeps it under
# --gc-sections and writes 0 for a trace point whose function it removed. Flash is what small
# parts lack: a trace point calls one routine per object (end.s), which finds the cell from
# the halfword after the call:
#     addi  sp, sp, -16         an interrupt handler's pushes go below it
#     sw    ra, 12(sp)
#     jal   ra, .Ltlac_cell_add   (1 MiB each way: ld says when the routine lies further)
#     .2byte (cell - first cell of this object) * 2 + wide
#     (where C is off, wide is 1 and a .2byte 0 follows, so that code stays aligned)
#     lw    ra, 12(sp)
#     addi  sp, sp, 16
# 14 bytes with C, 24 without. Not call, which ld would relax to a c.jal of 2 bytes: code
# before an .option norvc region's .balign (as semihosting's) would then lose the alignment
# that the assembler padded for. The routine saves t0 and t1 in the same 16 bytes of stack and
# returns past the halfword. t0, t1 and ra exist in RV32E too; nothing changes a
# register but for its time, and RISC-V has no flags. An object holds up to 8,192 count cells
# (32,768 hit cells): as says when the halfword overflows. With the A extension (tlac-cc
# reads -march; by hand, leave out --defsym TLAC_NO_ATOMIC=1) the increment is one atomic
# add: exact whatever interrupts or harts do. Without it, an interrupt between the load and
# the store that runs the same trace point loses one of the two counts.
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
	addi	sp, sp, -16
	.set	.Ltlac_wide\@, (. - .Ltlac_point\@) / 4	# 1 where C is off: 4 bytes, not 2
	sw	ra, 12(sp)
	jal	ra, .Ltlac_cell_add
	.2byte	(.Ltlac_cell\@ - .Ltlac_cells_start) * 2 + .Ltlac_wide\@
	.if	.Ltlac_wide\@
	.2byte	0
	.endif
	lw	ra, 12(sp)
	addi	sp, sp, 16
	.pushsection .debug_tlac_cells, "", @progbits
	.4byte	.Ltlac_point\@, .Ltlac_cell\@, 4 - 3 * \hit
	.popsection
	.endm
