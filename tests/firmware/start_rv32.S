/* The reset entry of the RV32 board: gp and sp, then the C start-up code. Built untraced:
   a trace point needs a stack, and before these lines there is none. */
	.section .text.start, "ax"
	.globl	_start
_start:
	.option	push
	.option	norelax
	la	gp, __global_pointer$
	.option	pop
	la	sp, _estack
	j	Reset_Handler
