
@ trace/armv6m/count.s: the count form of DEBUG_CODE for firmware on ARMv6-M and ARMv8-M
@ baseline (Cortex-M0, M0+, M1, M23), with no OS: the image runs at the addresses it was
@ linked at. Given to as ahead of the program with trace/armv6m/end.s after it, in a file
@ traced with tlac --before; the program compiled with gcc -mpure-code -fno-jump-tables (no
@ literal pools, no branch tables, which trace points would put out of reach). tlac-cc does
@ all of that. The first line is empty for the reason given in trace/arm/macro.s.
@
@ These cores have no movw/movt, no IT, no flag-free immediate add, so a trace point that
@ does its own work takes 22 bytes or more. Flash is what small parts lack: each trace point
@ is 8 bytes that call one routine per object (end.s), which finds its cell from the
@ halfword after the call:
@     push  {lr}
@     bl    .Ltlac_cell_add     (4 bytes, any distance)
@     .hword cell - first cell of this object
@ The routine keeps every register and the flags (mrs/msr APSR), and returns past the
@ halfword with the program's lr back in place; the trace point uses 24 bytes of stack.
@ The cell is 4 bytes in .bss.tlac_cells (zeroed by any start-up code, no flash); the map
@ from trace points to cells is the section .debug_tlac_cells, never loaded (12 bytes each:
@ trace point, cell, cell size), which tlac-report reads from the ELF. An object holds up
@ to 16,384 count cells (65,536 hit cells): as says when the halfword overflows.
@ An interrupt between the routine's load and store that runs the same trace point loses one
@ of the two counts. With the symbol TLAC_IRQ_SAFE (as --defsym TLAC_IRQ_SAFE=1, through
@ tlac-cc -Wa,--defsym,TLAC_IRQ_SAFE=1) the increment runs with PRIMASK set and then put
@ back as it was (in the routine: the trace point stays 8 bytes): exact on one core; on a
@ part with two cores that run traced code at once PRIMASK is each core's own, and a count
@ can still be lost.
@
@ Branches: b<cond> reaches 256 bytes and b 2 KiB, which trace points can exceed, and as
@ does not lengthen them on these cores. The macros b and b<cond> (any case) take them
@ over, in one of three forms:
@   0  as written
@   1  b<cond>: b<opposite> over a b (4 bytes, 2 KiB); b: as 2
@   2  b<opposite> over push {r0, r1}; ldr r0, =label+1; str r0, [sp, #4]; pop {r0, pc}
@      (14 to 18 bytes, anywhere), which keeps every register and flag
@ The form of a branch is the larger of TLAC_FAR_BRANCHES (all branches) and .Ltlac_far,
@ which a line sets for its own branch alone (.set .Ltlac_far, 1; bne .L5): tlac-cc sets it
@ on the lines that the assembler names as out of reach, and assembles again.
@ A program with macros of these names does not assemble with this kit; b.n and b<cond>.n
@ are not taken over.
	.ifndef	TLAC_FAR_BRANCHES
	.set	TLAC_FAR_BRANCHES, 0
	.endif
	.set	.Ltlac_far, 0

	.macro	DEBUG_CODE
	tlac_counter .Ltlac_form
	.endm
	.set	.Ltlac_form, 0		@ hit.s makes it 1

	.pushsection .bss.tlac_cells, "aw", %nobits
	.balign	4
	.set	.Ltlac_cells_start, .
	.space	4			@ 0, or the routine's address if a veneer called it (end.s)
	.popsection

@ tlac_counter HIT: the trace point, its cell and its map entry. Marks are .set, not labels,
@ so that a pending .thumb_func still goes to the program's next label.
	.macro	tlac_counter hit
	.set	.Ltlac_point\@, .
	.pushsection .bss.tlac_cells, "aw", %nobits
	.if	\hit
	.set	.Ltlac_cell\@, .
	.space	1
	.else
	.balign	4
	.set	.Ltlac_cell\@, .
	.space	4
	.endif
	.popsection
	push	{lr}
	bl	.Ltlac_cell_add
	.hword	.Ltlac_cell\@ - .Ltlac_cells_start
	.pushsection .debug_tlac_cells, "", %progbits
	.word	.Ltlac_point\@, .Ltlac_cell\@, 4 - 3 * \hit
	.popsection
	.endm

@ The far forms of branches (see above). tlac_bcond COND, OPPOSITE, LABEL.
	.macro	tlac_bcond cond, opposite, label
	.if	TLAC_FAR_BRANCHES == 0 && .Ltlac_far == 0
	tlac_bc	\cond, \opposite, \label
	.elseif	TLAC_FAR_BRANCHES <= 1 && .Ltlac_far <= 1
	.set	.Ltlac_far, 0
	tlac_bc	\opposite, \cond, .Ltlac_over\@
	tlac_b	\label
	.set	.Ltlac_over\@, .
	.else
	.set	.Ltlac_far, 0
	tlac_bc	\opposite, \cond, .Ltlac_over\@
	tlac_far \label
	.set	.Ltlac_over\@, .
	.endif
	.set	.Ltlac_far, 0
	.endm
	.macro	tlac_far label
	push	{r0, r1}
	ldr	r0, .Ltlac_to\@
	str	r0, [sp, #4]
	pop	{r0, pc}
	.balign	4
	.set	.Ltlac_to\@, .
	.word	(\label) + 1
	.endm
@ The instruction itself, in the program's syntax (divided for gcc's inline assembly): the
@ macro goes away for that one line and comes back.
	.macro	tlac_b label
	.purgem	b
	b	\label
	tlac_define_b
	.endm
	.macro	tlac_bc cond, opposite, label
	.purgem	b\cond
	b\cond	\label
	tlac_define_bcond \cond, \opposite
	.endm
	.macro	tlac_define_b
	.macro	b label
	.if	TLAC_FAR_BRANCHES < 2 && .Ltlac_far == 0
	tlac_b	\label
	.else
	.set	.Ltlac_far, 0
	tlac_far \label
	.endif
	.endm
	.endm
	.macro	tlac_define_bcond cond, opposite
	.macro	b\cond label
	tlac_bcond \cond, \opposite, \label
	.endm
	.endm
	tlac_define_b
	tlac_define_bcond eq, ne
	tlac_define_bcond ne, eq
	tlac_define_bcond cs, cc
	tlac_define_bcond cc, cs
	tlac_define_bcond hs, lo
	tlac_define_bcond lo, hs
	tlac_define_bcond mi, pl
	tlac_define_bcond pl, mi
	tlac_define_bcond vs, vc
	tlac_define_bcond vc, vs
	tlac_define_bcond hi, ls
	tlac_define_bcond ls, hi
	tlac_define_bcond ge, lt
	tlac_define_bcond lt, ge
	tlac_define_bcond gt, le
	tlac_define_bcond le, gt
