# The file ends in .data with the assembler's state changed every way it can be: step.s,
# included after all this, must set its section and assemble in this state. An
# .option push is left open, .altmacro is on, and the last code was in a section of its
# own, reached from the trace points there across sections.
	.text
	.globl	f
f:
	.option	push
	.option	rvc
	addi	a0, a0, 1
	.option	pop
	.option	norvc
	addi	a0, a0, 2
	ret

	.section .text.cold, "ax", @progbits
g:
	.option	pic
	.option	norelax
	.option	push
	.option	arch, +c
	c.addi	a0, 3
	lla	a1, f
	tail	f

	.altmacro
	.data
	.option	norvc
	.dword	1
	.byte	2
