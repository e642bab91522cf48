
@ trace/armv6m/end.s: given to as after the last input traced with count.s or hit.s. It
@ tells the runtime (trace/firmware.c) and trace/arm/dump-counts.gdb where this object's
@ cells lie: one entry of 8 bytes of flash in the section tlac_cell_blocks, the cells'
@ first address and their length. The section is kept under --gc-sections ("R") and
@ keeps the cells, never the functions.
	.pushsection .bss.tlac_cells, "aw", %nobits
	.set	.Ltlac_cells_end, .
	.popsection
	.pushsection tlac_cell_blocks, "aR", %progbits
	.balign	4
	.word	.Ltlac_cells_start, .Ltlac_cells_end - .Ltlac_cells_start
	.popsection

@ The routine that every trace point of this object calls (count.s): entered with the
@ program's lr on the stack and lr at the halfword after the call (Thumb bit set). In a
@ section of its own, which --gc-sections drops with the last traced function. 36 bytes
@ (hit), 40 (count), 52 (count, TLAC_IRQ_SAFE).
	.pushsection .text.tlac_cell_add, "ax", %progbits
	.syntax	unified
	.thumb
	.balign	4
	.thumb_func
	.type	.Ltlac_cell_add, %function
.Ltlac_cell_add:
	push	{r0-r3}			@ the program's lr at [sp, #16]
	mrs	r3, APSR
	mov	r0, lr
	ldr	r1, [sp, #16]
	mov	lr, r1			@ the program's lr back
	subs	r0, r0, #1		@ the halfword
	ldrh	r1, [r0]
	adds	r0, r0, #3		@ past it, Thumb bit set
	str	r0, [sp, #16]		@ where pop returns
	ldr	r0, .Ltlac_cells_at
	.if	.Ltlac_form
	movs	r2, #1
	strb	r2, [r0, r1]
	.else
	adds	r0, r0, r1
	.ifdef	TLAC_IRQ_SAFE
	mrs	r1, PRIMASK
	cpsid	i
	.endif
	ldr	r2, [r0]
	adds	r2, r2, #1
	str	r2, [r0]
	.ifdef	TLAC_IRQ_SAFE
	msr	PRIMASK, r1
	.endif
	.endif
	msr	APSR_nzcvq, r3
	pop	{r0-r3, pc}
	.balign	4
.Ltlac_cells_at:
	.word	.Ltlac_cells_start
	.size	.Ltlac_cell_add, . - .Ltlac_cell_add
	.popsection
