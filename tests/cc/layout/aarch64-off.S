// The same with an index that tlac cannot follow (mul): the comments say where it stops.
	.text
	.globl	pick
	.type	pick, %function
pick:	mov	x2, #8
	mul	x2, x0, x2
# tlac: off
	adr	x1, 0f
	add	x1, x1, x2
	br	x1
	.align	3
0:	cbz	x0, 2f		// entry 0: a cbz that must stay one instruction
	ret
	mov	w0, #11		// entry 1
	ret
2:	mov	w0, #10
	ret
# tlac: on
	.size	pick, .-pick
	.section .note.GNU-stack,"",%progbits
