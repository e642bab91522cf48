# trace/riscv64/step.s: the routine behind DEBUG_CODE (trace/riscv64/macro.s) for
# RISC-V 64 Linux. It writes "step 0x<address of the trace point>\n", 16 hex digits, to
# standard error, in one write system call unless a signal or a full non-blocking
# standard error gets in the way (see the write below). It comes in through the include
# line at the end of the traced file, so it sets the section itself: the program may have
# left .data or another section current. It uses base RV64I instructions only, which
# assemble whatever .option rvc, norvc, relax, norelax, pic or arch the program left in
# force. It reads instructions as halfwords, which every RV64GC instruction is aligned
# to, and with sp aligned to 16, as the psABI wants it, every store is aligned to its
# size. With the trace point's 16 bytes, a step uses 128 bytes below the program's sp.
# Its symbols are local (.L), so that traced files link together.
#
# On entry ra is the address just past the trace point's call, and the program's ra is
# on the stack. The registers used here are saved and restored; ra is left alone, the
# trace point takes it back. The kernel keeps every register but a0 across ecall, and
# nothing here touches the floating-point or vector state.
	.text
.Ltlac_step:
	addi	sp, sp, -112		# 9 saves, a pollfd at sp + 72, the 24-byte line at
	sd	a0, 0(sp)		# sp + 80
	sd	a1, 8(sp)
	sd	a2, 16(sp)
	sd	a3, 24(sp)
	sd	a4, 32(sp)
	sd	a7, 40(sp)
	sd	t0, 48(sp)
	sd	t1, 56(sp)
	sd	t2, 64(sp)

	# Back from ra to the trace point's first byte. The call is 4 bytes if the linker
	# relaxed it to jal (opcode 0x6f), else 8 (auipc, then jalr with opcode 0x67): the
	# opcode sits in the low 7 bits of the halfword at ra - 4 in both cases.
	lhu	t0, -4(ra)
	andi	t0, t0, 0x7f
	addi	t1, ra, -4
	li	t2, 0x6f
	beq	t0, t2, .Ltlac_called
	addi	t1, t1, -4
.Ltlac_called:
	# Before the call: addi sp and sd ra, both compressed (c.addi16sp, then c.sdsp ra,
	# 0(sp), 0xe006) or both not (sd ra, 0(sp) is 0x00113023, whose high half is 0x0011).
	lhu	t0, -2(t1)
	li	t2, 0xe006
	addi	t1, t1, -4
	beq	t0, t2, .Ltlac_found
	addi	t1, t1, -4
.Ltlac_found:

	# "step 0x" (stored as a word, a halfword and a byte, each aligned; little-endian),
	# 16 digits, a line feed.
	li	t0, 0x70657473		# "step"
	sw	t0, 80(sp)
	li	t0, 0x3020		# " 0"
	sh	t0, 84(sp)
	li	t0, 0x78		# "x"
	sb	t0, 86(sp)
	li	t0, 10
	sb	t0, 103(sp)
	# The digits, the lowest first, from sp + 102 down to sp + 87.
	addi	a0, sp, 102
	addi	a1, sp, 86
.Ltlac_digit:
	andi	t0, t1, 15
	addi	t0, t0, 48		# '0' + digit
	li	t2, 58
	bltu	t0, t2, .Ltlac_decimal
	addi	t0, t0, 39		# 'a' - '0' - 10
.Ltlac_decimal:
	sb	t0, 0(a0)
	srli	t1, t1, 4
	addi	a0, a0, -1
	bne	a0, a1, .Ltlac_digit

	# The line in one write as a rule; t1 is what is left of it, t2 its length. A write
	# that a signal interrupted (EINTR) is made again, and so is the rest of a short one.
	# When standard error is non-blocking and full (EAGAIN), the step waits in ppoll until
	# it takes more, as tlac itself does: dropping it would make the trace lie about the
	# program, and waiting changes only its timing. Any other error loses the step.
	addi	t1, sp, 80
	li	t2, 24
.Ltlac_write:
	li	a0, 2			# standard error
	mv	a1, t1
	mv	a2, t2
	li	a7, 64			# write
	ecall
	bltz	a0, .Ltlac_failed
	beqz	a0, .Ltlac_done		# nothing taken: give up rather than spin
	add	t1, t1, a0
	sub	t2, t2, a0
	bnez	t2, .Ltlac_write
	j	.Ltlac_done
.Ltlac_failed:
	li	t0, -4			# EINTR
	beq	a0, t0, .Ltlac_write
	li	t0, -11			# EAGAIN
	bne	a0, t0, .Ltlac_done
	li	t0, 1
	slli	t0, t0, 34		# struct pollfd { 2, POLLOUT (4), 0 }, as one doubleword
	addi	t0, t0, 2
	sd	t0, 72(sp)
	addi	a0, sp, 72
	li	a1, 1
	li	a2, 0			# no time limit
	li	a3, 0			# no signal mask
	li	a4, 0
	li	a7, 73			# ppoll
	ecall
	bgez	a0, .Ltlac_write	# ready (or an error event, which the write reports)
	li	t0, -4			# a signal: wait again through the write
	beq	a0, t0, .Ltlac_write
.Ltlac_done:

	ld	t2, 64(sp)
	ld	t1, 56(sp)
	ld	t0, 48(sp)
	ld	a7, 40(sp)
	ld	a4, 32(sp)
	ld	a3, 24(sp)
	ld	a2, 16(sp)
	ld	a1, 8(sp)
	ld	a0, 0(sp)
	addi	sp, sp, 112
	ret
