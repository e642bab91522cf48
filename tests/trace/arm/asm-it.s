@ IT blocks of one to four instructions, with --it-blocks: a trace point inside a block
@ stops the assembly ("should be in IT block"), one after the block is fine. And cbz
@ and cbnz, whose reach is 126 bytes forward, over a few trace points.
	.syntax	unified
	.arch	armv7-a
	.text
	.thumb
	.thumb_func
blocks:
	cmp	r0, #1
	it	eq
	moveq	r0, #2
	cbz	r1, 1f
	itt	ne
	addne	r0, r0, #1
	subne	r1, r1, #1
	ite	hi
	movhi	r2, #1
	movls	r2, #0
1:	cmp	r2, #0
	itete	lt
	movlt	r3, #1
	movge	r3, #2
	addlt	r3, r3, #1
	addge	r3, r3, #2
	cbnz	r3, 2f
	itttt	ge
	movge	r4, #1
	movge	r5, #2
	movge	r6, #3
	bxge	lr
2:	bx	lr
