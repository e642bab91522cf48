@ add pc, pc, rN, lsl #3: pc reads 8 bytes on, where entries of two instructions start.
	.syntax	unified
	.arm
	.text
	.globl	pick
	.type	pick, %function
pick:	add	pc, pc, r0, lsl #3
	nop
	mov	r0, #10
	bx	lr
	mov	r0, #11
	bx	lr
	.size	pick, .-pick
	.section .note.GNU-stack,"",%progbits
