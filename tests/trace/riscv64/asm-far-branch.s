# Conditional branches reach about 4 KiB, compressed ones 256 bytes. Here they jump over
# 400 instruction lines, in range untraced (1.6 KiB, 800 bytes compressed) but not once
# each line carries a trace point: as must turn them into an inverted branch around a
# jump, with and without compression and linker relaxation.
	.option	rvc
	.text
	.globl	f
f:
	beqz	a0, 1f
	.rept	400
	addi	a0, a0, 1
	.endr
1:	ret

	.option	norvc
	.option	norelax
	.globl	g
g:
2:	addi	a0, a0, -1
	.rept	400
	addi	a1, a1, 1
	.endr
	bnez	a0, 2b
	ret
