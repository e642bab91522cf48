# prog.s: adds the numbers 10 down to 1 and exits with the sum (55) as its status.
	.text
	.global	_start
_start:
	li	a0, 0		# the sum
	li	a1, 10		# the next number to add
loop:	add	a0, a0, a1
	addi	a1, a1, -1
	bnez	a1, loop
	li	a7, 93		# exit, with a0 as the status
	ecall
