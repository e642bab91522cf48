@ trace.s: the routine behind DEBUG_CODE. Writes "step 0x<address>" to standard error,
@ one line per traced step. It may change r0-r3, r7 and the flags: the macro saves them.
	.arm
	.text
trace_step:
	ldr	r2, =trace_digits + 7	@ the last hex digit
	mov	r3, #8
1:	and	r1, r0, #15
	cmp	r1, #10
	addlo	r1, r1, #'0'
	addhs	r1, r1, #'a' - 10
	strb	r1, [r2], #-1
	lsr	r0, r0, #4
	subs	r3, r3, #1
	bne	1b
	mov	r0, #2			@ standard error
	ldr	r1, =trace_line
	mov	r2, #trace_end - trace_line
	mov	r7, #4			@ write
	svc	#0
	bx	lr
	.ltorg

	.data
trace_line:
	.ascii	"step 0x"
trace_digits:
	.ascii	"00000000\n"
trace_end:
