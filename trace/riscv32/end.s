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
