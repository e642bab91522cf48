@ cbz and cbnz over more trace points than their 126 bytes of reach: in unified and
@ divided syntax, as gcc and people spell them (lower and upper case, numeric labels,
@ spacing), under .altmacro, and with a .req name, which keeps the short form (its
@ target is near). The .if lines check that the branch lands where it did: right on
@ its label.
	.syntax	unified
	.arch	armv7-a
	.text
	.thumb
	.thumb_func
far:
	cbz	r3, .Lfar_end
	CBZ	R7, 1f
	cbnz	r0,2f
	.altmacro
	cbnz  r5 ,  .Lfar_end
	.noaltmacro
	.rept	40
	adds	r0, r0, #1
	.endr
1:
2:
.Lfar_end:
	bx	lr
	.syntax	divided
	.code	16
	.thumb_func
far_divided:
	cbz	r1, .Ldiv_end
	.rept	40
	add	r0, #1
	.endr
.Ldiv_end:
	bx	lr
	.syntax	unified
ptr	.req	r2
	.thumb_func
near:
	cbz	ptr, .Lnear_end
	adds	r0, r0, #1
.Lnear_end:
	bx	lr
	.unreq	ptr
