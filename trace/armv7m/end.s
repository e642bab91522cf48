
@ trace/armv7m/end.s: given to as after the last input traced with count.s or hit.s, it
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
