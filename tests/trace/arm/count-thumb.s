@ tests/trace/arm/count-thumb.s: Thumb-2 code for the count kit: a loop over a tbb switch,
@ cbz and cbnz, IT blocks reading flags set before a trace point, a call, and a
@ pc-relative anchor (a label on add rN, pc, as gcc's PIC code has). It exits with the
@ sum it computes, 50, or with 1 when the anchor loads the wrong word.
	.syntax	unified
	.arch	armv7-a
	.text
	.global	_start
	.arm
_start:
	blx	main
	mov	r7, #1			@ exit, with r0 as the status
	svc	#0

	.thumb
	.type	main, %function
	.thumb_func
main:
	push	{r4, r5, lr}
	movs	r4, #0			@ the sum
	movs	r5, #8			@ passes: 8 down to 1
.Lpass:
	and	r0, r5, #3		@ the case: 0 to 3
	tbb	[pc, r0]
.Ltable:
	.byte	(.Lcase0 - .Ltable) / 2
	.byte	(.Lcase1 - .Ltable) / 2
	.byte	(.Lcase2 - .Ltable) / 2
	.byte	(.Lcase3 - .Ltable) / 2
	.p2align 1
.Lcase0:
	adds	r4, r4, #1
	b	.Lnext
.Lcase1:
	movs	r0, r5
	bl	triple
	add	r4, r4, r0
	b	.Lnext
.Lcase2:
	cmp	r5, #6			@ the flags cross the trace point before ite
	ite	eq
	addeq	r4, r4, #10
	addne	r4, r4, #20
	b	.Lnext
.Lcase3:
	movs	r0, #0
	cbz	r0, .Lzero		@ taken
	adds	r4, r4, #100		@ never
.Lzero:
	cbnz	r5, .Lnext		@ taken: r5 is not 0
	adds	r4, r4, #100		@ never
.Lnext:
	subs	r5, r5, #1
	bne	.Lpass
	ldr	r0, .Loffset
.Lanchor:
	add	r0, pc			@ r0 = the address of .Lword
	ldr	r0, [r0]
	cmp	r0, #42
	itet	eq
	moveq	r0, r4
	movne	r0, #1
	addeq	r0, r0, #0
	pop	{r4, r5, pc}
	.p2align 2
.Loffset:
	.word	.Lword - (.Lanchor + 4)

@ triple: r0 = 3 * r0.
	.type	triple, %function
	.thumb_func
triple:
	add	r0, r0, r0, lsl #1
	bx	lr

	.data
.Lword:
	.word	42
