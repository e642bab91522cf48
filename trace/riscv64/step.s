# trace/riscv64/step.s: the routine behind DEBUG_CODE (trace/riscv64/macro.s) for
# RISC-V 64 Linux. It writes "step 0x<address of the trace point>\n", 16 hex digits, to
# standard error in one write system call. It comes in through the include line at the
# end of the traced file, so it sets the section itself: the program may have left .data
# or another section current. It uses base RV64I instructions only, which assemble
# whatever .option rvc, norvc, relax, norelax, pic or arch the program left in force, and
# it needs no alignment beyond the 2 bytes that every RV64GC instruction has. Its symbols
# are local (.L), so that traced files link together.
#
# On entry ra is the address just past the trace point's call, and the program's ra is
# on the stack. The registers used here are saved and restored; ra is left alone, the
# trace point takes it back. The kernel keeps every register but a0 across ecall, and
# nothing here touches the floating-point or vector state.
	.text
.Ltlac_step:
	addi	sp, sp, -80		# 7 saves, then the 24-byte line at sp + 56
	sd	a0, 0(sp)
	sd	a1, 8(sp)
	sd	a2, 16(sp)
	sd	a7, 24(sp)
	sd	t0, 32(sp)
	sd	t1, 40(sp)
	sd	t2, 48(sp)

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

	# "step 0x" (stored as a word, a halfword and a byte; little-endian), 16 digits,
	# a line feed.
	li	t0, 0x70657473		# "step"
	sw	t0, 56(sp)
	li	t0, 0x3020		# " 0"
	sh	t0, 60(sp)
	li	t0, 0x78		# "x"
	sb	t0, 62(sp)
	li	t0, 10
	sb	t0, 79(sp)
	# The digits, the lowest first, from sp + 78 down to sp + 63.
	addi	a0, sp, 78
	addi	a1, sp, 62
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

	li	a0, 2			# standard error
	addi	a1, sp, 56
	li	a2, 24
	li	a7, 64			# write
	ecall

	ld	t2, 48(sp)
	ld	t1, 40(sp)
	ld	t0, 32(sp)
	ld	a7, 24(sp)
	ld	a2, 16(sp)
	ld	a1, 8(sp)
	ld	a0, 0(sp)
	addi	sp, sp, 80
	ret
