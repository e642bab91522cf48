
@ trace/armv6m/count.s: the count form of DEBUG_CODE for firmware on ARMv6-M and ARMv8-M
@ baseline (Cortex-M0, M0+, M1, M23), with no OS: the image runs at the addresses it was
@ linked at. Given to as ahead of the program with trace/armv6m/end.s after it, in a file
@ traced with tlac --before; the program compiled with gcc -mpure-code -fno-jump-tables (no
@ literal pools, no branch tables, which trace points would put out of reach). tlac-cc does
@ all of that. The first line is empty for the reason given in trace/arm/macro.s.
@
@ These cores have no movw/movt, no IT, no flag-free immediate add: each trace point loads
@ its cell's address and the constant 1 from a pair of words that it jumps over, and adds
@ with the high-register add, which sets no flags. The cell is 4 bytes in .bss.tlac_cells
@ (zeroed by any start-up code, no flash); the map from trace points to cells is the
@ section .debug_tlac_cells, never loaded (12 bytes each: trace point, cell, cell size),
@ which tlac-report reads from the ELF. 26 or 28 bytes:
@     push  {r0-r2}
@     adr   r0, words
@     ldr   r2, [r0, #4]        1
@     ldr   r0, [r0]            the cell's address
@     ldr   r1, [r0]
@     add   r1, r2              (encoding T2: no flags, in either syntax)
@     str   r1, [r0]
@     pop   {r0-r2}
@     b     past
@     (2 bytes to align)
@ words: .word cell, 1
@ past:
@ An interrupt between the load and the store that runs the same trace point loses one of
@ the two counts. With the symbol TLAC_IRQ_SAFE (as --defsym TLAC_IRQ_SAFE=1, through
@ tlac-cc -Wa,--defsym,TLAC_IRQ_SAFE=1) the increment runs with PRIMASK set and then put
@ back as it was (36 or 38 bytes): exact on one core; on a part with two cores that run
@ traced code at once PRIMASK is each core's own, and a count can still be lost.
@
@ Branches: b<cond> reaches 256 bytes and b 2 KiB, which trace points soon exceed, and as
@ does not lengthen them on these cores. The macros b and b<cond> (any case) take them
@ over; the symbol TLAC_FAR_BRANCHES picks their form (tlac-cc tries 0, then 1, then 2,
@ while the assembler says that a branch is out of reach):
@   0  as written
@   1  b<cond>: b<opposite> over a b (4 bytes, 2 KiB); b as written
@   2  both: b<opposite> over push {r0, r1}; ldr r0, =label+1; str r0, [sp, #4];
@      pop {r0, pc} (14 to 18 bytes, anywhere), which keeps every register and flag
@ A program with macros of these names does not assemble with this kit; b.n and b<cond>.n
@ are not taken over.
	.set	.Ltlac_skip_n, -2
	.ifndef	TLAC_FAR_BRANCHES
	.set	TLAC_FAR_BRANCHES, 0
	.endif

	.macro	DEBUG_CODE
	tlac_counter .Ltlac_form
	.endm
	.set	.Ltlac_form, 0		@ hit.s makes it 1

	.pushsection .bss.tlac_cells, "aw", %nobits
	.balign	4
	.set	.Ltlac_cells_start, .
	.popsection

@ tlac_counter HIT: the trace point, its cell and its map entry. Marks are .set, not labels,
@ so that a pending .thumb_func still goes to the program's next label.
	.macro	tlac_counter hit
	.set	.Ltlac_point\@, .
	.if	\hit
	push	{r0, r1}
	.pushsection .bss.tlac_cells, "aw", %nobits
	.set	.Ltlac_cell\@, .
	.space	1
	.popsection
	adr	r0, .Ltlac_words\@
	ldr	r1, [r0, #4]
	ldr	r0, [r0]
	strb	r1, [r0]
	pop	{r0, r1}
	.else
	.ifdef	TLAC_IRQ_SAFE
	push	{r0-r3}
	mrs	r3, PRIMASK
	cpsid	i
	.else
	push	{r0-r2}
	.endif
	.pushsection .bss.tlac_cells, "aw", %nobits
	.balign	4
	.set	.Ltlac_cell\@, .
	.space	4
	.popsection
	adr	r0, .Ltlac_words\@
	ldr	r2, [r0, #4]
	ldr	r0, [r0]
	ldr	r1, [r0]
	.inst.n	0x4411			@ add r1, r2
	str	r1, [r0]
	.ifdef	TLAC_IRQ_SAFE
	msr	PRIMASK, r3
	pop	{r0-r3}
	.else
	pop	{r0-r2}
	.endif
	.endif
	tlac_b	.Ltlac_past\@
	.balign	4
	.set	.Ltlac_words\@, .
	.word	.Ltlac_cell\@, 1
	.set	.Ltlac_past\@, .
	.pushsection .debug_tlac_cells, "", %progbits
	.word	.Ltlac_point\@, .Ltlac_cell\@, 4 - 3 * \hit
	.popsection
	.endm

@ The far forms of branches (see above). tlac_bcond COND, OPPOSITE, LABEL.
	.macro	tlac_bcond cond, opposite, label
	.if	TLAC_FAR_BRANCHES == 0
	tlac_bc	\cond, \opposite, \label
	.elseif	TLAC_FAR_BRANCHES == 1
	tlac_bc	\opposite, \cond, .Ltlac_over\@
	tlac_b	\label
	.set	.Ltlac_over\@, .
	.else
	tlac_bc	\opposite, \cond, .Ltlac_over\@
	tlac_far \label
	.set	.Ltlac_over\@, .
	.endif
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
	.if	TLAC_FAR_BRANCHES < 2
	tlac_b	\label
	.else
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
