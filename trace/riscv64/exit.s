
# trace/riscv64/exit.s: the exit hook of the count and hit forms, which bring it in as
# "trace/riscv64/exit.s" (as finds it from the working directory or an -I folder).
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
