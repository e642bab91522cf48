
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
# anything, and with the A extension, which every RISC-V Linux has (the kernel is built
# with it): a file assembled for plain RV64I still counts. Where there is no A extension,
# assemble with --defsym TLAC_NO_ATOMIC=1 for ld / addi / sd (one thread only).
#
# The record (address, counter) goes to the section tlac_counts, in the current COMDAT
# group if there is one ("?"). The labels are .L locals numbered by \@, so the program's
# numeric labels (1b, 1f) keep their meaning.
	.macro	DEBUG_CODE
.Ltlac_point\@:
	addi	sp, sp, -16
	sd	t0, 0(sp)
	sd	t1, 8(sp)
	.option	push
	.option	norelax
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

# ecall, the system call: for exit (93) and exit_group (94) it first calls
# tlac_counts_dump, since a program without the C library runs no .fini_array. Around
# that call it saves every register that the C calling convention lets the callee
# clobber, with sp aligned to 16 bytes. The system call itself is written with .insn, as the macro cannot use
# its own name. Every other system call costs eight instructions more: t0 saved, a7
# compared twice, t0 restored.
	.macro	ecall
	addi	sp, sp, -16
	sd	t0, 0(sp)
	addi	t0, a7, -93
	beqz	t0, .Ltlac_exit\@
	addi	t0, t0, -1
	bnez	t0, .Ltlac_call\@
.Ltlac_exit\@:
	mv	t0, sp
	andi	sp, sp, -16
	addi	sp, sp, -144
	sd	t0, 0(sp)
	sd	ra, 8(sp)
	sd	t1, 16(sp)
	sd	t2, 24(sp)
	sd	t3, 32(sp)
	sd	t4, 40(sp)
	sd	t5, 48(sp)
	sd	t6, 56(sp)
	sd	a0, 64(sp)
	sd	a1, 72(sp)
	sd	a2, 80(sp)
	sd	a3, 88(sp)
	sd	a4, 96(sp)
	sd	a5, 104(sp)
	sd	a6, 112(sp)
	sd	a7, 120(sp)
	call	tlac_counts_dump
	ld	a7, 120(sp)
	ld	a6, 112(sp)
	ld	a5, 104(sp)
	ld	a4, 96(sp)
	ld	a3, 88(sp)
	ld	a2, 80(sp)
	ld	a1, 72(sp)
	ld	a0, 64(sp)
	ld	t6, 56(sp)
	ld	t5, 48(sp)
	ld	t4, 40(sp)
	ld	t3, 32(sp)
	ld	t2, 24(sp)
	ld	t1, 16(sp)
	ld	ra, 8(sp)
	ld	sp, 0(sp)
.Ltlac_call\@:
	ld	t0, 0(sp)
	addi	sp, sp, 16
	.insn	i 0x73, 0, x0, x0, 0
	.endm

# scall, the old name of ecall, which as still takes: the same hook.
	.macro	scall
	ecall
	.endm
