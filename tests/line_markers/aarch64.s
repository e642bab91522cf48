// Sums 10 down to 1; one instruction a line, as the line checks need.
	.arch	armv8.2-a+sve
	.text
	.globl	_start
_start:
	mov	x0, #0
	mov	x1, #10
loop:	add	x0, x0, x1
	// a comment line
	subs	x1, x1, #1

	b.ne	loop
	movprfx	z0, z1
	fmla	z0.s, p0/m, z1.s, z2.s
1:	mov	x8, #93
	svc	#0
