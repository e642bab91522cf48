@ trace/arm/step.s: the routine behind DEBUG_CODE (trace/arm/macro.s) for 32-bit ARM
@ Linux (EABI). It writes "step 0x<address of the trace point>\n" to standard error in
@ one write system call. It comes in through the include line at the end of the traced
@ file, so it sets the section, the syntax and the instruction set itself: the program
@ may have left .data current, Thumb state or divided syntax behind it. Its symbols are
@ local (.L), so that traced files link together; they are typed as functions, so that
@ as keeps them in the relocations of the calls and the linker sees which entry is Thumb
@ and which is ARM, and turns no bl into blx.
@
@ On entry the program's lr is at [sp] (the trace point parked it) and lr is the return
@ address: the trace point + 8 in ARM state, the trace point + 6, with bit 0 set, in
@ Thumb state. Every register it uses and the flags (NZCV, Q, GE) are saved here and
@ restored; the kernel keeps every register but r0 across the system call. Only ARMv4T
@ instructions are used, so the program's .arch or .cpu need not be changed. The line is
@ built from whole words of its template, which keeps its byte order after a setend.
	.text
	.syntax	unified
	.ifdef	.Ltlac_arm_used		@ ARM state is there: one ARM body, and a Thumb entry
	.thumb
	.balign	4
	.type	.Ltlac_step_thumb, %function
	.thumb_func
.Ltlac_step_thumb:
	bx	pc			@ on to the ARM code 4 bytes on: this is 4-byte aligned
	nop
	.arm
	push	{r0-r3, r7, lr}
	sub	r0, lr, #7		@ the trace point's first byte
	b	.Ltlac_step_body

	.type	.Ltlac_step_arm, %function
.Ltlac_step_arm:
	push	{r0-r3, r7, lr}
	sub	r0, lr, #8		@ the trace point's first byte
.Ltlac_step_body:
	mrs	r3, CPSR		@ the application flags; kept in r3 across the call
	sub	sp, sp, #16		@ the line: "step 0x", 8 digits, line feed
	adr	r1, .Ltlac_step_template
	ldm	r1, {r1, r2}
	stm	sp, {r1, r2}
	add	r1, sp, #7		@ the first digit
	add	r7, sp, #15		@ the line feed
.Ltlac_step_digit:			@ the highest digit first
	mov	r2, r0, lsr #28
	cmp	r2, #10
	addlo	r2, r2, #'0'
	addhs	r2, r2, #'a' - 10
	strb	r2, [r1], #1
	mov	r0, r0, lsl #4
	cmp	r1, r7
	blo	.Ltlac_step_digit
	mov	r2, #10
	strb	r2, [r7]
	mov	r0, #2			@ standard error
	mov	r1, sp
	mov	r2, #16
	mov	r7, #4			@ write
	svc	#0
	add	sp, sp, #16
	msr	CPSR_fs, r3		@ NZCVQ (f) and GE (s)
	pop	{r0-r3, r7}
	ldr	lr, [sp, #4]		@ the program's lr
	ldr	pc, [sp], #8		@ back past the trace point, in its state (bit 0)

.Ltlac_step_template:
	.ascii	"step 0x?"		@ the last byte is overwritten by the first digit

	.else
@ Only Thumb trace points: the processor may have no ARM state at all (an M profile, for a
@ file that is only assembled), so the same routine in 16-bit Thumb, with mrs and msr as
@ encodings, which an assembler for any Thumb processor takes.
	.thumb
	.balign	4
	.type	.Ltlac_step_thumb, %function
	.thumb_func
.Ltlac_step_thumb:
	push	{r0-r3, r7, lr}
	.inst.w	0xf3ef8300		@ mrs r3, CPSR: the flags, kept in r3 across the call
	mov	r0, lr
	subs	r0, r0, #7		@ the trace point's first byte (lr - 6, less bit 0)
	sub	sp, sp, #16		@ the line: "step 0x", 8 digits, line feed
	adr	r1, .Ltlac_step_template
	ldm	r1, {r1, r2}
	mov	r7, sp
	stm	r7!, {r1, r2}
	mov	r1, sp
	adds	r1, r1, #7		@ the first digit
	adds	r7, r7, #7		@ the line feed
.Ltlac_step_digit:			@ the highest digit first
	lsrs	r2, r0, #28
	cmp	r2, #10
	blo	.Ltlac_step_decimal
	adds	r2, r2, #'a' - 10 - '0'
.Ltlac_step_decimal:
	adds	r2, r2, #'0'
	strb	r2, [r1]
	adds	r1, r1, #1
	lsls	r0, r0, #4
	cmp	r1, r7
	blo	.Ltlac_step_digit
	movs	r2, #10
	strb	r2, [r7]
	movs	r0, #2			@ standard error
	mov	r1, sp
	movs	r2, #16
	movs	r7, #4			@ write
	.inst.n	0xdf00			@ svc #0, which some M profiles' assemblers refuse
	add	sp, sp, #16
	.inst.w	0xf3838c00		@ msr CPSR_fs, r3: NZCVQ and GE
	ldr	r0, [sp, #20]		@ the return address
	ldr	r1, [sp, #24]		@ the program's lr, parked by the trace point
	str	r0, [sp, #24]		@ its slot now holds the return address
	mov	lr, r1
	pop	{r0-r3, r7}		@ none of these touch the flags
	add	sp, sp, #4
	pop	{pc}			@ back past the trace point, and sp as it was

	.balign	4
.Ltlac_step_template:
	.ascii	"step 0x?"		@ the last byte is overwritten by the first digit
	.endif
