
# trace/riscv64/hit.s: DEBUG_CODE as a hit flag, for RISC-V 64 Linux: coverage alone.
# Included first (--prelude '.include "trace/riscv64/hit.s"'); the program links with
# trace/count_runtime.c, which writes the flags to the counts file (doc/counting.md).
#
# A trace point sets the lowest byte of its record's counter to 1, every pass: a plain
# store is cheaper than testing the byte first, and threads cannot lose it. There is no
# red zone: sp moves by 16 (it stays aligned) to save t0 and t1, the only registers used.
#
#     addi sp, sp, -16; sd t0, 0(sp); sd t1, 8(sp)
#     lla t0, counter                     auipc + addi
#     li t1, 1; sb t1, 0(t0)
#     ld t1, 8(sp); ld t0, 0(sp); addi sp, sp, 16
#
# 10 instructions: 26 bytes with compression on, 40 without, in base RV64I (C where the
# program has it on): mnemonics, so they follow the .option state in force, and as
# charges them to the line marker's line. lla is assembled with norelax, so that the
# linker never turns it into an access through gp, which a program without the C library
# may use for anything.
#
# The record (address, counter) goes to the section tlac_counts, in the current COMDAT
# group if there is one ("?"). The labels are .L locals numbered by \@, so the program's
# numeric labels (1b, 1f) keep their meaning.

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
	.option	norelax
	lla	t0, .Ltlac_counter\@
	.option	pop
	li	t1, 1
	sb	t1, 0(t0)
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
# xS before it reads them (tlac --free-registers riscv64): 4 instructions, 12 bytes with
# compression on: lla xR, counter; li xS, 1; sb xS, 0(xR).
	.macro	DEBUG_CODE_FREE r, s
.Ltlac_point\@:
	.option	push
	.option	norelax
	lla	x\r, .Ltlac_counter\@
	.option	pop
	li	x\s, 1
	sb	x\s, 0(x\r)
	.pushsection tlac_counts, "aw?", @progbits
	.balign	8
	.dword	.Ltlac_point\@
.Ltlac_counter\@:
	.dword	0
	.popsection
	.endm

	.include "trace/riscv64/exit.s"
