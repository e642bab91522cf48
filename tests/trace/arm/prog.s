@ tests/trace/arm/prog.s: the round-trip test program of the ARM trace kit (trace/arm).
@ It runs in every mode the kit serves: ARM state in divided syntax (_start), Thumb state
@ in divided syntax (tadd, .code 16 and .thumb_func), ARM state in unified syntax
@ (flagcheck) and Thumb-2 in unified syntax with an IT block (tpop), and ends in .data,
@ Thumb state and unified syntax, which step.s must undo. It checks that the trace
@ points keep what they must:
@   - the flags NZCV, Q and GE: flagcheck sets each bit once and clears it once, and
@     reads them back across a trace point; compares and their conditional uses have
@     trace points between them (cmp/addne, cmp/ite, ands/bne);
@   - r1-r12, set one by one across trace points and kept across the Thumb calls, and
@     r0, computed in Thumb state, are pushed and compared with the table expected;
@   - lr, across trace points in ARM state (flagcheck) and Thumb state (tadd);
@   - the stack: a canary pushed first and the pushed words stay as they were, and sp
@     comes back to its value at the start.
@ It writes one line to standard output and exits with 0, or with the sum of what failed:
@ 1 a register, 2 the flags, 4 sp, 8 the canary.
@
@ The steps, counted by hand (plain = tlac's default, labels = with --labels, which also
@ traces the instruction of a column-1 label line; a trace point after a taken branch or
@ the exit does not run; --it-blocks puts one trace point after the IT block):
@   _start, up to the first flagcheck call: ldr, str, ldr, push, mov, ldr, bl     7
@   flagcheck, twice: msr, mrs, and, and, orr, eor, pop; bx lr never       2 x 7 = 14
@     (labels: + push on the label line, twice: + 2)
@   after the calls: orr, ldr, bl, orr, cmp, movne, push                            7
@   mov r1..r12, then ldr r0, =0x12345678, blx tpop                       12 + 2 = 14
@   tpop: push, movs; cbnz taken, so neither it nor the skipped movs traces         2
@     (labels: + cbz on "3:", not taken, r0 is not 0: + 1)
@     the loop runs 13 times, once per bit set in 0x12345678: ands, add      13 x 2 = 26
@     bne: taken 12 times, falls through once                                       1
@     (labels: + subs on "1:", 13 times, + cmp on "2:": + 14)
@     ite eq, moveq, movne: one, after the block; pop {.., pc} never                1
@   blx tadd                                                                        1
@   tadd: sub; bx lr never (labels: + lsl on the label line: + 1)                   1
@   push {r0-r12}, mov, ldr, mov, mov                                               5
@   compare loop, 13 times: ldr, cmp, addne, subs                            13 x 4 = 52
@     bne: taken 12 times, falls through once                                       1
@     (labels: + ldr on "1:", 13 times: + 13)
@   add, cmp, movne, pop, orr, pop, ldr, cmp, orrne, ldr, ldr, cmp                 12
@   beq 1f taken (sp kept), so neither it nor the skipped orr traces                0
@     (labels: + cmp on "1:": + 1)
@   ldreq, moveq, ldrne, movne, mov, mov, svc (write), mov, mov; the exit never     9
@ plain: 7 + 14 + 7 + 14 + 2 + 26 + 1 + 1 + 1 + 1 + 5 + 52 + 1 + 12 + 9 = 153
@ labels: 153 + 2 + 1 + 14 + 1 + 13 + 1 = 185
	.arch	armv7-a			@ Thumb-2 and the GE flags
	.text
	.global	_start
	.arm
_start:
	ldr	r0, =start_sp
	str	sp, [r0]		@ sp must be this again at the end
	ldr	r0, =0xc0ffee42		@ the canary, at the top of the stack throughout
	push	{r0}
	@ The flags: 2 if any came back changed.
	mov	r4, #0
	ldr	r0, =0xa8050000		@ N, C, Q, GE0, GE2
	bl	flagcheck
	orr	r4, r4, r0
	ldr	r0, =0x500a0000		@ Z, V, GE1, GE3
	bl	flagcheck
	orr	r4, r4, r0
	cmp	r4, #0
	movne	r4, #2
	push	{r4}
	@ Registers with distinct values, each kept across the trace points after it.
	mov	r1, #0x11
	mov	r2, #0x22
	mov	r3, #0x33
	mov	r4, #0x44
	mov	r5, #0x55
	mov	r6, #0x66
	mov	r7, #0x77
	mov	r8, #0x88
	mov	r9, #0x99
	mov	r10, #0xaa
	mov	r11, #0xbb
	mov	r12, #0xcc
	ldr	r0, =0x12345678		@ 13 bits set
	blx	tpop			@ r0 = 13
	blx	tadd			@ r0 = 20
	push	{r0-r12}
	@ Compare them with the table; r4 counts those that differ.
	mov	r5, sp
	ldr	r6, =expected
	mov	r7, #13
	mov	r4, #0
1:	ldr	r0, [r5], #4
	ldr	r1, [r6], #4
	cmp	r0, r1
	addne	r4, r4, #1		@ reads the flags of the cmp, across its trace point
	subs	r7, r7, #1
	bne	1b
	add	sp, sp, #52
	cmp	r4, #0
	movne	r4, #1
	pop	{r5}			@ the flags' result
	orr	r4, r4, r5
	pop	{r5}			@ the canary
	ldr	r6, =0xc0ffee42
	cmp	r5, r6
	orrne	r4, r4, #8
	ldr	r0, =start_sp
	ldr	r0, [r0]
	cmp	r0, sp
	beq	1f
	orr	r4, r4, #4
1:	cmp	r4, #0
	ldreq	r1, =kept
	moveq	r2, #kept_end - kept
	ldrne	r1, =lost
	movne	r2, #lost_end - lost
	mov	r0, #1			@ standard output
	mov	r7, #4			@ write
	svc	#0
	mov	r0, r4
	mov	r7, #1			@ exit
	svc	#0
	.ltorg

@ tadd: r0 = r0 * 2 - 6, in Thumb state and divided syntax; lr crosses a trace point.
	.code	16
	.thumb_func
tadd:	lsl	r0, r0, #1
	sub	r0, #6
	bx	lr

@ flagcheck: sets NZCV, Q and GE to those bits of r0, lets a trace point pass and reads
@ them back. Returns r0 = the bits that changed; keeps r1 and r2.
	.syntax	unified
	.arm
	.balign	4
	.type	flagcheck, %function
flagcheck:	push	{r1, r2}
	msr	APSR_nzcvqg, r0
	mrs	r1, APSR
	and	r2, r1, #0xf8000000	@ NZCVQ
	and	r1, r1, #0x000f0000	@ GE
	orr	r1, r1, r2
	eor	r0, r0, r1
	pop	{r1, r2}
	bx	lr

@ tpop: r0 = the number of bits set in r0 if it is 13, else 0, in Thumb-2 state and
@ unified syntax; keeps r1-r12.
	.thumb
	.type	tpop, %function
tpop:
	push	{r1-r5, lr}
	movs	r4, #0
	cbnz	r0, 3f			@ taken: r0 is not 0
	movs	r0, #0			@ skipped, or the count comes out 0
3:	cbz	r0, 2f
1:	subs	r5, r0, #1
	ands	r0, r0, r5		@ clears the lowest bit set
	add	r4, r4, #1		@ add.w: leaves the flags of the ands for bne
	bne	1b
2:	cmp	r4, #13
	ite	eq			@ reads the flags of the cmp, across its trace point
	moveq	r0, r4
	movne	r0, #0
	pop	{r1-r5, pc}

	.data
	.balign	4
start_sp:
	.word	0
expected:
	.word	20, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc
kept:
	.ascii	"arm: registers, flags and stack kept\n"
kept_end:
lost:
	.ascii	"arm: clobbered\n"
lost_end:
