# trace/riscv32/end.s: given to as after the last input traced with count.s or hit.s: where
# this object's cells lie, for trace/firmware.c and gdb (8 bytes of flash in the section
# tlac_cell_blocks, kept under --gc-sections by "R", which keeps the cells, never functions).
	.pushsection .bss.tlac_cells, "aw", @nobits
.Ltlac_cells_end:
	.popsection
	.pushsection tlac_cell_blocks, "aR", @progbits
	.balign	4
	.4byte	.Ltlac_cells_start, .Ltlac_cells_end - .Ltlac_cells_start
	.popsection

# The routine that every trace point of this object calls (count.s): ra at the halfword after
# the call, the trace point's 16 bytes of stack at sp (ra saved at 12). In a section of its
# own, which --gc-sections drops with the last traced function. 48 bytes with C, 72 without
# (4 fewer where ld makes the cells' address gp-relative).
	.pushsection .text.tlac_cell_add, "ax", @progbits
	.balign	4
	.type	.Ltlac_cell_add, @function
.Ltlac_cell_add:
	sw	t0, 0(sp)
	sw	t1, 4(sp)
	lhu	t0, 0(ra)
	andi	t1, t0, 1		# wide: 2 bytes more to skip
	slli	t1, t1, 1
	add	ra, ra, t1
	addi	ra, ra, 2		# past the halfword
	srli	t0, t0, 1
	lui	t1, %hi(.Ltlac_cells_start)
	addi	t1, t1, %lo(.Ltlac_cells_start)
	add	t0, t0, t1		# the cell
	li	t1, 1
	.if	.Ltlac_form
	sb	t1, 0(t0)
	.else
	.ifdef	TLAC_NO_ATOMIC
	lw	t1, 0(t0)
	addi	t1, t1, 1
	sw	t1, 0(t0)
	.else
	.option	push
	.option	arch, +a
	amoadd.w zero, t1, (t0)
	.option	pop
	.endif
	.endif
	lw	t1, 4(sp)
	lw	t0, 0(sp)
	ret
	.size	.Ltlac_cell_add, . - .Ltlac_cell_add
	.popsection
