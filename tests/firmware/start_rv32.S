/* The reset entry of the RV32 board: gp and sp, then the C start-up code. Until sp is set
   there is no stack, which a trace point needs, and until the start-up code has zeroed .bss a
   cell's count would be wiped after it: the whole entry is kept untraced, so that the file can
   be built with tlac-cc as well as without, and its lines are left out of the report. */
	.section .text.start, "ax"
	.globl	_start
_start:
# tlac: off
	.option	push
	.option	norelax
	la	gp, __global_pointer$
	.option	pop
	la	sp, _estack
	j	Reset_Handler
# tlac: on
