// The same with an index that comes from memory, which tlac takes for a table of offsets
// (data, which trace points do not move): the comments say where the code must stay as it is.
	.text
	.globl	pick
	.type	pick, %function
pick:	lsl	x2, x0, #3
	str	x2, [sp, #-16]!
	ldr	x2, [sp], #16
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
