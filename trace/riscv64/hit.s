
# trace/riscv64/hit.s: DEBUG_CODE as a hit flag, for RISC-V 64 Linux: coverage alone.
# Included first (--prelude '.include "trace/riscv64/hit.s"'); the program links with
# trace/count_runtime.c, which writes the flags to the counts file (doc/counting.md).
#
# A trace point sets the lowest byte of its record's counter to 1, every pass: a plain
# store is cheaper than testing the byte first, and threads cannot lose it. There is no
# red zone: sp moves by 16 (it stays aligned) to save t0 and t1, the only registers used.
#
#     addi sp, sp, -16; sd t0, 0(sp); sd t1, 8(sp)
#     auipc t0, %pcrel_hi(counter); li t1, 1; sb t1, %pcrel_lo(...)(t0)
#     ld t1, 8(sp); ld t0, 0(sp); addi sp, sp, 16
#
# 9 instructions: 22 bytes with compression on, 36 without, in base RV64I (C where the
# program has it on): mnemonics, so they follow the .option state in force, and as
# charges them to the line marker's line. The address is assembled with norelax, so that
# the linker never turns it into an access through gp, which a program without the C
# library may use for anything; unless TLAC_GP is 1 (tlac-cc sets it in a compiler's
# output, whose own addresses the linker relaxes the same way), where the relaxation
# state of the file holds: a linker that relaxes the pair (ld does in an executable that
# is not position-independent, where gp is __global_pointer$ and the counter lies within
# its 12-bit reach) leaves one store through gp. Out of reach, it keeps the pair: the
# linker checks the reach, so the form is never wrong.
#
# The record (address, counter) goes to the section tlac_counts, in the current COMDAT
# group if there is one ("?"). The labels are .L locals numbered by \@, so the program's
# numeric labels (1b, 1f) keep their meaning.
	.ifndef	TLAC_GP
	.set	TLAC_GP, 0
	.endif

# The form of this object's counts, for tlac-report: "c" counts, "h" hits (a
# byte per object; its section is not loaded).
	.pushsection .debug_tlac_form, "", @progbits
	.ascii	"h"
	.popsection

	.macro	DEBUG_CODE
.Ltlac_point\@:
	addi	sp, sp, -16
	sd	t0, 0(sp)
	sd	t1, 8(sp)
	.option	push
	.if	TLAC_GP == 0
	.option	norelax
	.endif
.Ltlac_high\@:
	auipc	t0, %pcrel_hi(.Ltlac_counter\@)
	li	t1, 1
	sb	t1, %pcrel_lo(.Ltlac_high\@)(t0)
	.option	pop
	ld	t1, 8(sp)
	ld	t0, 0(sp)
	addi	sp, sp, 16
	.pushsection tlac_counts, "aw?", @progbits
	.balign	8
	.dword	.Ltlac_point\@
.Ltlac_counter\@:
	.dword	0
	.popsection
	.endm

# DEBUG_CODE_FREE R, S sets the same byte where the code after the trace point writes xR and
# xS before it reads them (tlac --free-registers riscv64): 3 instructions, 10 bytes with
# compression on: auipc xR, %pcrel_hi(counter); li xS, 1; sb xS, %pcrel_lo(...)(xR); relaxed
# through gp (TLAC_GP, above), li xS, 1 and sb xS, offset(gp): 2 instructions, 6 bytes.
	.macro	DEBUG_CODE_FREE r, s
.Ltlac_point\@:
	.option	push
	.if	TLAC_GP == 0
	.option	norelax
	.endif
	auipc	x\r, %pcrel_hi(.Ltlac_counter\@)
	li	x\s, 1
	sb	x\s, %pcrel_lo(.Ltlac_point\@)(x\r)
	.option	pop
	.pushsection tlac_counts, "aw?", @progbits
	.balign	8
	.dword	.Ltlac_point\@
.Ltlac_counter\@:
	.dword	0
	.popsection
	.endm

	.include "trace/riscv64/exit.s"
