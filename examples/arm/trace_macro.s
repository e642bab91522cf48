@ trace_macro.s: the DEBUG_CODE macro that tlac writes after every instruction line.
@ GNU as wants a macro defined before its first use, so this file goes to as ahead of the
@ program; the routine it calls comes in through the include line at the program's end.
@ Every register and the condition flags are the same after the macro as before it.
	.macro	DEBUG_CODE
	push	{r0-r12, lr}
	mrs	r0, APSR
	push	{r0}
	sub	r0, pc, #20	@ the address of the push above: where this trace point starts
	bl	trace_step
	pop	{r0}
	msr	APSR_nzcvq, r0
	pop	{r0-r12, lr}
	.endm
