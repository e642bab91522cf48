// Short PC-relative forms over code that is in their range untraced and out of it
// traced: tbz and tbnz (32 KiB) over 3000 instruction lines, 12 KiB untraced; cbz,
// cbnz, b.cond and adr (1 MiB) over 70000, 280 KiB untraced. Each form as gcc writes
// it and as people do: bit numbers with and without #, w and x registers, the zero
// registers, upper case, b.cond without the dot and under its SVE name, forwards
// and backwards, in a section of its own, and under an .arch without extensions.
	.arch	armv8-a+nofp+nosimd
	.text
	.global	_start
_start:
1:	tbz	x0, 3, 2f
	tbz	w8, #31, 2f
	TBNZ	X30, #63, 2f
	tbnz	wzr, 0, 2f
	Tbz	xzr, #32, 2f
	.rept	3000
	add	x0, x0, #1
	.endr
2:	tbnz	w1, #31, 1b
	tbz	x19, 9, 1b
	ret

	.section .text.far, "ax", %progbits
3:	cbz	w3, 4f
	CBNZ	X4, 4f
	cbz	xzr, 4f
	b.eq	4f
	bne	4f
	B.HS	4f
	blo	4f
	b.none	4f
	b.al	4f
	adr	x5, 4f
	ADR	X6, 4f
	.rept	70000
	add	x0, x0, #1
	.endr
4:	cbnz	wzr, 3b
	b.gt	3b
	b.nv	3b
	adr	x7, 3b
	ret
