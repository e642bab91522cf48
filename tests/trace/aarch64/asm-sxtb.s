// Sign-extended adds that are no switch table: each is followed by something other
// than a br of its result, so the traced file must assemble as the untraced one does.
	.text
	.global	f
f:
	add	x0, x1, w2, sxtb #2
	ret
	add	x3, x4, w5, SXTH
	br	x4
	add	x6, x6, w7, sxtb
	mov	x8, x6
	nop
	br	x6
	add	x9, x10, w11, sxtw #2
	br	x9
