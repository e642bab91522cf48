@ tests/trace/arm/count-arm.s: ARM-state code for the count kit: conditional execution
@ reading flags across trace points, gcc's switch (addls pc, pc, rm, lsl #2 and a table of
@ b), a loop, a call with lr kept, and a pc-relative anchor (add rN, pc, rN on a label).
@ It exits with the sum it computes, 39, or with 1 when the anchor loads the wrong
@ word.
	.syntax	unified
	.arch	armv7-a
	.text
	.global	_start
	.arm
_start:
	mov	r4, #0			@ the sum
	mov	r5, #5			@ passes: 5 down to 1
1:	sub	r0, r5, #1		@ the case: 0 to 4, where 3 and 4 are the default
	cmp	r0, #2
	addls	pc, pc, r0, lsl #2
	b	.Ldefault
	b	.Lcase0
	b	.Lcase1
	b	.Lcase2
.Lcase0:
	add	r4, r4, #1
	b	.Lnext
.Lcase1:
	mov	r0, r5
	bl	double
	add	r4, r4, r0
	b	.Lnext
.Lcase2:
	tst	r5, #1			@ r5 = 3: odd
	addne	r4, r4, #10
	addeq	r4, r4, #20
	b	.Lnext
.Ldefault:
	add	r4, r4, #12
.Lnext:
	subs	r5, r5, #1
	bne	1b
	ldr	r0, .Loffset
.Lanchor:
	add	r0, pc, r0		@ r0 = the address of .Lword
	ldr	r0, [r0]
	cmp	r0, #42
	moveq	r0, r4
	movne	r0, #1
	mov	r7, #1			@ exit
	svc	#0
.Loffset:
	.word	.Lword - (.Lanchor + 8)

@ double: r0 = 2 * r0.
double:
	add	r0, r0, r0
	bx	lr

	.data
.Lword:
	.word	42
