/* The reset entry of the RV32 board: gp and sp, then the C start-up code. Until sp is set
   there is no stack, which a trace point needs: those lines are kept untraced, so that the
   file can be built with tlac-cc as well as without. */
	.section .text.start, "ax"
	.globl	_start
_start:
# tlac: off
	.option	push
	.option	norelax
	la	gp, __global_pointer$
	.option	pop
	la	sp, _estack
# tlac: on
	j	Reset_Handler
