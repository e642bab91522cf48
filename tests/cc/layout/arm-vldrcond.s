@ Conditional VFP literal loads (vldreq.32, vldrne.64, ...: s17 and d17 try the encodings' high
@ bits) that trace points push out of their 1 KiB reach.
	.syntax	unified
	.arm
	.fpu	vfpv3
	.text
	.globl	pick
	.type	pick, %function
pick:	cmp	r0, #0
	vldreq.32	s17, .L10
	vldrne.32	s17, .L11
	vldrne.64	d17, .L12
	vldreq	d17, .L13
	vcvt.s32.f32	s0, s17
	vmov	r0, s0
	vcvt.s32.f64	s2, d17
	vmov	r1, s2
	add	r0, r0, r1
	bx	lr
	.rept	200
	add	r2, r2, #1
	.endr
	.p2align 3
.L12:	.double	6.0
.L13:	.double	6.0
.L10:	.float	4.0
.L11:	.float	5.0
	.size	pick, .-pick
	.section .note.GNU-stack,"",%progbits
