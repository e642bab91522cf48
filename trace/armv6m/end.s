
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
@ section of its own, which --gc-sections drops with the last traced function. 52 bytes
@ (hit), 56 (count), 64 (count, TLAC_IRQ_SAFE).
@ Code linked far from it (a function in RAM) reaches it through a veneer that ld adds,
@ which changes r12 on the way (the calling convention lets it, a trace point must not).
@ A veneer leaves its target's address in r12: the routine then writes that address into
@ the object's first word of cells, its map entry of width 0x100 tells tlac-report, which
@ refuses the counts of a run that went through one.
	.pushsection .debug_tlac_cells, "", %progbits
	.word	.Ltlac_cell_add, .Ltlac_cells_start, 0x100
	.popsection
	.pushsection .text.tlac_cell_add, "ax", %progbits
	.syntax	unified
	.thumb
	.balign	4
	.thumb_func
	.type	.Ltlac_cell_add, %function
.Ltlac_cell_add:
	push	{r0-r3}			@ the program's lr at [sp, #16]
	mrs	r3, APSR
	ldr	r2, .Ltlac_cells_at
	mov	r0, ip
	ldr	r1, .Ltlac_self
	.inst.n	0x4288			@ cmp r0, r1
	.inst.n	0xd100			@ bne past the store
	str	r1, [r2]		@ through a veneer
	mov	r0, lr
	ldr	r1, [sp, #16]
	mov	lr, r1			@ the program's lr back
	subs	r0, r0, #1		@ the halfword
	ldrh	r1, [r0]
	adds	r0, r0, #3		@ past it, Thumb bit set
	str	r0, [sp, #16]		@ where pop returns
	adds	r2, r2, r1		@ the cell
	.if	.Ltlac_form
	movs	r1, #1
	strb	r1, [r2]
	.else
	.ifdef	TLAC_IRQ_SAFE
	mrs	r1, PRIMASK
	cpsid	i
	.endif
	ldr	r0, [r2]
	adds	r0, r0, #1
	str	r0, [r2]
	.ifdef	TLAC_IRQ_SAFE
	msr	PRIMASK, r1
	.endif
	.endif
	msr	APSR_nzcvq, r3
	pop	{r0-r3, pc}
	.balign	4
.Ltlac_cells_at:
	.word	.Ltlac_cells_start
.Ltlac_self:
	.word	.Ltlac_cell_add		@ with the Thumb bit, as a veneer leaves it in r12
	.size	.Ltlac_cell_add, . - .Ltlac_cell_add
	.popsection
