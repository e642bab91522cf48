# Registers that live across a block's first instruction, read in each way the code can read
# them: a trace point there that took them would change the exit status (0 untraced). Each
# case carries two values into a block that a branch enters (a block leader, labelled
# .LcaseN_R_S with the registers it carries), reads them, then writes both, so that a
# liveness that missed the read would find them free. A case that sees a wrong value exits
# with its number. .Lfree's block writes two registers first: there they are free.
	.text
	.globl	_start
_start:
	lla	s1, data
	# 1: ALU sources, in a w form.
	li	a1, 5
	li	a2, 7
	j	.Lcase1_11_12
.Lcase1_11_12:
	addw	a3, a1, a2
	li	a1, 0
	li	a2, 0
	li	a0, 1
	li	a4, 12
	bne	a3, a4, fail
	# 2: stored.
	li	a1, 11
	li	a2, 13
	j	.Lcase2_11_12
.Lcase2_11_12:
	sd	a1, 32(s1)
	sd	a2, 40(s1)
	li	a1, 0
	li	a2, 0
	ld	a3, 32(s1)
	ld	a4, 40(s1)
	li	a0, 2
	add	a3, a3, a4
	li	a4, 24
	bne	a3, a4, fail
	# 3: an address, and an offset added to what it loads.
	addi	a1, s1, 16
	li	a2, 0
	j	.Lcase3_11_12
.Lcase3_11_12:
	ld	a3, 0(a1)
	add	a3, a3, a2
	li	a1, 0
	li	a2, 0
	li	a0, 3
	li	a4, 42
	bne	a3, a4, fail
	# 4: the destination read too.
	li	a1, 41
	li	a2, 0xf0
	li	a4, 0xff
	j	.Lcase4_11_12
.Lcase4_11_12:
	addi	a1, a1, 1
	xor	a2, a2, a4
	mv	a3, a1
	mv	a5, a2
	li	a1, 0
	li	a2, 0
	li	a0, 4
	li	a4, 42
	bne	a3, a4, fail
	li	a4, 0x0f
	bne	a5, a4, fail
	# 5: an atomic add: the value and the address.
	li	a1, 2
	addi	a2, s1, 8
	j	.Lcase5_11_12
.Lcase5_11_12:
	amoadd.d a3, a1, (a2)
	li	a1, 0
	li	a2, 0
	ld	a3, 8(s1)
	li	a0, 5
	li	a4, 11
	bne	a3, a4, fail
	# 6: the registers by their numbers.
	li	a1, 3
	li	a2, 4
	j	.Lcase6_11_12
.Lcase6_11_12:
	add	a3, x11, x12
	li	a1, 0
	li	a2, 0
	li	a0, 6
	li	a4, 7
	bne	a3, a4, fail
	# 7: arguments of a call.
	li	a1, 20
	li	a2, 22
	j	.Lcase7_11_12
.Lcase7_11_12:
	call	sum12
	li	a1, 0
	li	a2, 0
	mv	a3, a0
	li	a0, 7
	li	a4, 42
	bne	a3, a4, fail
	# 8: caller-saved registers that a callee keeps (gcc -O2's -fipa-ra keeps them across
	# a call to a function it knows): read after the call.
	li	t3, 30
	li	t4, 12
	j	.Lcase8_28_29
.Lcase8_28_29:
	call	nothing
	add	a3, t3, t4
	li	t3, 0
	li	t4, 0
	li	a0, 8
	li	a4, 42
	bne	a3, a4, fail
	# 9: the arguments of a system call: write(1, message, 5) must write 5 bytes.
	li	a0, 1
	addi	a1, s1, 48
	li	a2, 5
	li	a7, 64
	j	.Lcase9_11_12
.Lcase9_11_12:
	ecall
	li	a1, 0
	li	a2, 0
	mv	a3, a0
	li	a0, 9
	li	a4, 5
	bne	a3, a4, fail
	# 10: a compare into a register.
	li	a1, 3
	li	a2, 4
	j	.Lcase10_11_12
.Lcase10_11_12:
	sltu	a3, a1, a2
	sltu	a4, a2, a1
	li	a1, 0
	li	a2, 0
	sub	a3, a3, a4
	li	a0, 10
	li	a4, 1
	bne	a3, a4, fail
	# 11: across a jump to a numbered label, which is no symbol of another file (in the
	# registers that a trace point takes first).
	li	t0, 40
	li	t1, 2
	j	.Lcase11_5_6
.Lcase11_5_6:
	j	1f
1:
	add	a3, t0, t1
	li	t0, 0
	li	t1, 0
	li	a0, 12
	li	a4, 42
	bne	a3, a4, fail
	# Free: the block writes a3 and a4 before it reads them.
	j	.Lfree
.Lfree:
	li	a3, 40
	li	a4, 2
	add	a3, a3, a4
	li	a0, 11
	li	a5, 42
	bne	a3, a5, fail
	li	a0, 0
fail:
	li	a7, 93
	ecall

sum12:
	add	a0, a1, a2
	ret
nothing:
	ret

	.data
	.balign	8
data:
	.dword	7, 9, 42, 0, 0, 0
	.ascii	"free\n"
