# Every extension turned off: the trace point and the routine need nothing beyond RV64I,
# so a file assembled this way still gets its trace points.
	.option	arch, rv64i
	.text
	.globl	f
f:
	add	a0, a0, a1
	slt	t0, a0, a1
	bnez	t0, 1f
	sub	a0, a0, a1
1:	ret
