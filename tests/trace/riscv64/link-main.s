# link-main.s: calls twice (link-inline.s, linked in twice) and exits with its result, 6.
	.text
	.globl	_start
_start:
	li	a0, 3
	call	twice
	li	a7, 93
	ecall
