
@ trace/armv7m/count.s: the count form of DEBUG_CODE for firmware on ARMv7-M and ARMv8-M
@ mainline (Cortex-M3, M4, M7, M33...), with no OS: the image runs at the addresses it was
@ linked at. Given to as ahead of the program with trace/armv7m/end.s after it, in a file
@ traced with tlac --before (tlac-cc does all of that). It brings in trace/arm/macro.s for
@ the macros that keep short reaches and branch tables working, and replaces its
@ DEBUG_CODE. The first line is empty for the reason given in macro.s.
@
@ Each trace point adds one to a 4-byte cell of its own in .bss.tlac_cells: NOBITS, so the
@ start-up code of any linker script (*(.bss*)) zeroes it and it takes no flash. Which
@ trace point a cell counts is said only in the section .debug_tlac_cells, never loaded:
@ 12 bytes per trace point (its address, its cell's address, the cell's size in bytes),
@ read from the ELF by tlac-report. Being a .debug_ section, ld keeps it under
@ --gc-sections without following its references, and writes 0 for the address of a
@ trace point whose function it removed. Thumb state, 20 bytes:
@     push  {r0, r1}
@     movw  r0, #:lower16:cell
@     movt  r0, #:upper16:cell
@     ldr   r1, [r0]
@     add.w r1, r1, #1          sets no flags
@     str   r1, [r0]
@     pop   {r0, r1}
@ A 32-bit count wraps after 4,294,967,295 passes.
@ An interrupt between the load and the store that runs the same trace point loses one of
@ the two counts. With the symbol TLAC_IRQ_SAFE (as --defsym TLAC_IRQ_SAFE=1, through
@ tlac-cc -Wa,--defsym,TLAC_IRQ_SAFE=1) the increment runs with PRIMASK set and then
@ restored as it was (mrs, cpsid i, ..., msr: 30 bytes): exact on one core, whatever the
@ interrupts do; on a part with two cores that run traced code at once PRIMASK is each
@ core's own, and a count can still be lost. ldrex/strex are not used: they would take the
@ exclusive monitor from the program's own ldrex/strex loops, inside which a trace point
@ may stand.
	.ifndef	TLAC_BEFORE
	.error	"tlac: the ARMv7-M count and hit kits need tlac --before and the symbol TLAC_BEFORE (as --defsym TLAC_BEFORE=1)"
	.endif
	.include "trace/arm/macro.s"
	.set	.Ltlac_before, 1
	.set	.Ltlac_form, 0		@ DEBUG_CODE counts (hit.s makes it 1)

@ Where this object's cells start: end.s gives their length to the runtime's table.
	.pushsection .bss.tlac_cells, "aw", %nobits
	.balign	4
	.set	.Ltlac_cells_start, .
	.popsection

@ tlac_counter HIT: the trace point, its cell and its map entry.
	.macro	tlac_counter hit
	.set	.Ltlac_point\@, .
	push	{r0, r1}		@ first: see the line table in macro.s
	tlac_state
	.if	!.Ltlac_thumb
	.error	"tlac: the ARMv7-M kit traces Thumb code only (no ARM state on an M profile)"
	.endif
	tlac_unified
	.if	\hit
	.pushsection .bss.tlac_cells, "aw", %nobits
	.set	.Ltlac_cell\@, .
	.space	1
	.popsection
	movw	r0, #:lower16:.Ltlac_cell\@
	movt	r0, #:upper16:.Ltlac_cell\@
	mov.w	r1, #1
	strb.n	r1, [r0]
	.else
	.pushsection .bss.tlac_cells, "aw", %nobits
	.balign	4
	.set	.Ltlac_cell\@, .
	.space	4
	.popsection
	movw	r0, #:lower16:.Ltlac_cell\@
	movt	r0, #:upper16:.Ltlac_cell\@
	.ifdef	TLAC_IRQ_SAFE
	push	{r2}
	mrs	r2, PRIMASK
	cpsid	i
	.endif
	ldr.n	r1, [r0]
	add.w	r1, r1, #1
	str.n	r1, [r0]
	.ifdef	TLAC_IRQ_SAFE
	msr	PRIMASK, r2
	pop	{r2}
	.endif
	.endif
	pop	{r0, r1}
	tlac_syntax_back
	.pushsection .debug_tlac_cells, "", %progbits
	.word	.Ltlac_point\@, .Ltlac_cell\@, 4 - 3 * \hit
	.popsection
	.endm
