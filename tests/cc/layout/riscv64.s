# lla, slli, add, jr: a jump into entries of two 4-byte instructions.
	.option	norvc
	.text
	.globl	pick
	.type	pick, @function
pick:	lla	t0, 1f
	slli	a0, a0, 3
	add	t0, t0, a0
	jr	t0
1:	li	a0, 10
	ret
	li	a0, 11
	ret
	.size	pick, .-pick
	.section .note.GNU-stack,"",@progbits
