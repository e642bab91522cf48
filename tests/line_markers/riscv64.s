# Sums 10 down to 1; one instruction a line, as the line checks need.
	.text
	.globl	_start
_start:
	li	a0, 0
	li	a1, 10
loop:	add	a0, a0, a1
	# a comment line
	addi	a1, a1, -1

	bnez	a1, loop
1:	li	a7, 93
	ecall
