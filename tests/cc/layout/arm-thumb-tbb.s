@ A Thumb-2 tbb table whose second entry outgrows a byte once traced: refused at its line.
	.syntax unified
	.thumb
	.text
	.globl	pick
	.type	pick, %function
	.thumb_func
pick:	tbb	[pc, r0]
.Ltab:	.byte	(.L0 - .Ltab) / 2
	.byte	(.L1 - .Ltab) / 2
	.p2align 1
.L0:
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	adds	r1, r1, #0
	movs	r0, #10
	bx	lr
.L1:	movs	r0, #11
	bx	lr
	.size	pick, .-pick
	.section .note.GNU-stack,"",%progbits
