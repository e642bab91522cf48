
# trace/riscv64/count.s: DEBUG_CODE as a counter, for RISC-V 64 Linux. Included first
# (--prelude '.include "trace/riscv64/count.s"'); the program links with
# trace/count_runtime.c, which writes the counters to the counts file (doc/counting.md).
#
# A trace point adds one to a 64-bit counter of its own with amoadd.d, so that threads
# lose no count. There is no red zone: sp moves by 16 (it stays aligned) to save t0 and
# t1, the only registers used. RISC-V has no flags to keep.
#
#     addi sp, sp, -16; sd t0, 0(sp); sd t1, 8(sp)
#     lla t0, counter                     auipc + addi
#     li t1, 1; amoadd.d zero, t1, (t0)
#     ld t1, 8(sp); ld t0, 0(sp); addi sp, sp, 16
#
# 10 instructions: 26 bytes with compression on, 40 without. The instructions are
# mnemonics, so they follow the .option rvc / norvc / arch state in force, and as charges
# them to the line marker's line. lla is assembled with norelax, so that the linker never
# turns it into an access through gp, which a program without the C library may use for
# anything (unless TLAC_GP is 1: see trace/riscv64/hit.s; relaxed, lla is one addi from
# gp), and amoadd.d with the A extension, which every RISC-V Linux has (the kernel is built
# with it): a file assembled for plain RV64I still counts. Where there is no A extension,
# assemble with --defsym TLAC_NO_ATOMIC=1 for ld / addi / sd (one thread only).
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
	.ascii	"c"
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
	lla	t0, .Ltlac_counter\@
	.option	pop
	.ifdef	TLAC_NO_ATOMIC
	ld	t1, 0(t0)
	addi	t1, t1, 1
	sd	t1, 0(t0)
	.else
	li	t1, 1
	.option	push
	.option	arch, +a
	amoadd.d zero, t1, (t0)
	.option	pop
	.endif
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

# DEBUG_CODE_FREE R, S is the same count where the code after the trace point writes xR and
# xS before it reads them (tlac --free-registers riscv64 works that out): nothing to save,
# 4 instructions, 14 bytes with compression on (the same with TLAC_NO_ATOMIC, 5), one fewer
# where lla is relaxed through gp:
#     lla xR, counter; li xS, 1; amoadd.d zero, xS, (xR)
	.macro	DEBUG_CODE_FREE r, s
.Ltlac_point\@:
	.option	push
	.if	TLAC_GP == 0
	.option	norelax
	.endif
	lla	x\r, .Ltlac_counter\@
	.option	pop
	.ifdef	TLAC_NO_ATOMIC
	ld	x\s, 0(x\r)
	addi	x\s, x\s, 1
	sd	x\s, 0(x\r)
	.else
	li	x\s, 1
	.option	push
	.option	arch, +a
	amoadd.d zero, x\s, (x\r)
	.option	pop
	.endif
	.pushsection tlac_counts, "aw?", @progbits
	.balign	8
	.dword	.Ltlac_point\@
.Ltlac_counter\@:
	.dword	0
	.popsection
	.endm

	.include "trace/riscv64/exit.s"
