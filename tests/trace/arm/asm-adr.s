@ adr to a label more trace points away than an ARM-state adr can reach (an offset
@ that is a rotated 8-bit constant), forward and back; and adr in Thumb state, unified
@ and divided syntax, which must stay as it was.
	.syntax	unified
	.arch	armv7-a
	.text
	.arm
.Lback:
	.word	0x12345678
arm_adr:
	adr	r3, .Llit
	ADR	r2, .Lback
	.rept	90
	add	r0, r0, #1
	.endr
	adr	r1, .Lback
	bx	lr
.Llit:
	.word	0x12345678
	.thumb
	.thumb_func
thumb_adr:
	adr	r0, .Lthumb_lit
	adds	r0, r0, #1
	bx	lr
	.syntax	divided
	adr	r1, .Lthumb_lit
	bx	lr
	.p2align 2
.Lthumb_lit:
	.word	0
	.syntax	unified
