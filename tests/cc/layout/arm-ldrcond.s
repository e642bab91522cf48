@ Conditional literal loads (ldreq, ldrne, ldrls, as gcc -marm -O2 writes them) that trace
@ points push out of their 4 KiB reach: each repetition of the add gets one.
	.syntax unified
	.arm
	.text
	.globl	pick
	.type	pick, %function
pick:	cmp	r0, #0
	ldreq	r0, .L10
	ldrne	r0, .L11
	ldrls	r1, .L11
	bx	lr
	.rept	700
	add	r2, r2, #1
	.endr
.L10:	.word	10
.L11:	.word	11
	.size	pick, .-pick
	.section .note.GNU-stack,"",%progbits
