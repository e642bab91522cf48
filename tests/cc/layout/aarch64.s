// adr, add with lsl, br: a jump into entries of two instructions.
	.text
	.globl	pick
	.type	pick, %function
pick:	adr	x1, 0f
	add	x1, x1, x0, lsl #3
	br	x1
	.align	3
0:	mov	w0, #10
	ret
	mov	w0, #11
	ret
	.size	pick, .-pick
	.section .note.GNU-stack,"",%progbits
