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
@ restored; the kernel keeps every register but r0 across the system call.
@
@ A write that a signal interrupted (EINTR) is made again, a short one goes on with the
@ rest, and on a non-blocking standard error that is full (EAGAIN) it waits with poll
@ and writes again: a step is lost only when standard error fails for good (closed, an
@ I/O error). Waiting, not dropping: a trace with holes would mislead, and the program
@ waits only as long as a blocking standard error would make it wait. Stack: the trace
@ point parks lr (4 bytes), the routine saves 6 registers (24) and builds the line
@ (16): 44 bytes below the trace point's sp; 60 while it waits in poll (the pollfd and
@ the line's place). Every access is aligned when sp is 4-aligned (the line and the
@ pollfd are words on the stack, the template is word-aligned). Only ARMv4T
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
	mov	r1, sp
	mov	r2, #16
.Ltlac_step_write:			@ r1, r2: what is left of the line
	mov	r0, #2			@ standard error
	mov	r7, #4			@ write
	svc	#0
	cmp	r0, #0
	ble	.Ltlac_step_failed
	add	r1, r1, r0		@ a short write: on with the rest
	subs	r2, r2, r0
	bgt	.Ltlac_step_write
.Ltlac_step_done:
	add	sp, sp, #16
	msr	CPSR_fs, r3		@ NZCVQ (f) and GE (s)
	pop	{r0-r3, r7}
	ldr	lr, [sp, #4]		@ the program's lr
	ldr	pc, [sp], #8		@ back past the trace point, in its state (bit 0)
.Ltlac_step_failed:
	cmn	r0, #4			@ EINTR: a signal came first; again
	beq	.Ltlac_step_write
	cmn	r0, #11			@ EAGAIN: non-blocking and full; wait, then again
	bne	.Ltlac_step_done	@ any other error (or nothing taken): the step is lost
	push	{r1, r2}
	mov	r0, #2
	mov	r1, #4			@ POLLOUT
	push	{r0, r1}		@ struct pollfd: fd 2, events POLLOUT, revents 0
	mov	r0, sp
	mov	r1, #1
	mvn	r2, #0			@ no time limit
	mov	r7, #168		@ poll
	svc	#0
	add	sp, sp, #8
	pop	{r1, r2}
	cmp	r0, #0
	bge	.Ltlac_step_write
	cmn	r0, #4			@ poll interrupted: again
	beq	.Ltlac_step_write
	bne	.Ltlac_step_done	@ poll failed: the step is lost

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
	mov	r1, sp
	movs	r2, #16
.Ltlac_step_write:			@ r1, r2: what is left of the line
	movs	r0, #2			@ standard error
	movs	r7, #4			@ write
	.inst.n	0xdf00			@ svc #0, which some M profiles' assemblers refuse
	cmp	r0, #0
	ble	.Ltlac_step_failed
	adds	r1, r1, r0		@ a short write: on with the rest
	subs	r2, r2, r0
	bgt	.Ltlac_step_write
.Ltlac_step_done:
	add	sp, sp, #16
	.inst.w	0xf3838c00		@ msr CPSR_fs, r3: NZCVQ and GE
	ldr	r0, [sp, #20]		@ the return address
	ldr	r1, [sp, #24]		@ the program's lr, parked by the trace point
	str	r0, [sp, #24]		@ its slot now holds the return address
	mov	lr, r1
	pop	{r0-r3, r7}		@ none of these touch the flags
	add	sp, sp, #4
	pop	{pc}			@ back past the trace point, and sp as it was
.Ltlac_step_failed:
	adds	r0, r0, #4		@ EINTR: a signal came first; again
	beq	.Ltlac_step_write
	adds	r0, r0, #7		@ EAGAIN: non-blocking and full; wait, then again
	bne	.Ltlac_step_done	@ any other error (or nothing taken): the step is lost
	push	{r1, r2}
	movs	r0, #2
	movs	r1, #4			@ POLLOUT
	push	{r0, r1}		@ struct pollfd: fd 2, events POLLOUT, revents 0
	mov	r0, sp
	movs	r1, #1
	movs	r2, #0
	mvns	r2, r2			@ no time limit
	movs	r7, #168		@ poll
	.inst.n	0xdf00			@ svc #0
	add	sp, sp, #8
	pop	{r1, r2}
	cmp	r0, #0
	bge	.Ltlac_step_write
	adds	r0, r0, #4		@ poll interrupted: again
	beq	.Ltlac_step_write
	bne	.Ltlac_step_done	@ poll failed: the step is lost

	.balign	4
.Ltlac_step_template:
	.ascii	"step 0x?"		@ the last byte is overwritten by the first digit
	.endif
