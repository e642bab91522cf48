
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
@ trace point whose function it removed. Flash is what small parts lack: a trace point is
@ 8 bytes that call one routine per object (the one of trace/armv6m/end.s, which these
@ cores run as well), which finds the cell from the halfword after the call:
@     push  {lr}
@     bl    .Ltlac_cell_add
@     .hword cell - first cell of this object
@ The routine keeps every register and the flags, returns past the halfword with the
@ program's lr back in place, and uses 24 bytes of stack with the trace point's push. An
@ object holds up to 16,384 count cells (65,536 hit cells): as says when the halfword
@ overflows. A 32-bit count wraps after 4,294,967,295 passes.
@ An interrupt between the routine's load and store that runs the same trace point loses
@ one of the two counts. With the symbol TLAC_IRQ_SAFE (as --defsym TLAC_IRQ_SAFE=1,
@ through tlac-cc -Wa,--defsym,TLAC_IRQ_SAFE=1) the increment runs with PRIMASK set and
@ then restored as it was (in the routine: the trace point stays 8 bytes): exact on one
@ core, whatever the interrupts do; on a part with two cores that run traced code at once
@ PRIMASK is each core's own, and a count can still be lost. ldrex/strex are not used: they
@ would take the exclusive monitor from the program's own ldrex/strex loops, inside which a
@ trace point may stand.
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
	.space	4			@ 0, or the routine's address if a veneer called it (end.s)
	.popsection

@ tlac_counter HIT: the trace point, its cell and its map entry. The call is an encoding
@ with its relocation, as the step form's (macro.s): no macro of the program's takes it.
	.macro	tlac_counter hit
	.set	.Ltlac_point\@, .
	push	{lr}			@ first: see the line table in macro.s
	tlac_state
	.if	!.Ltlac_thumb
	.error	"tlac: the ARMv7-M kit traces Thumb code only (no ARM state on an M profile)"
	.endif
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
	.reloc	., R_ARM_THM_CALL, .Ltlac_cell_add
	.inst.w	0xf7fffffe		@ bl .Ltlac_cell_add
	.hword	.Ltlac_cell\@ - .Ltlac_cells_start
	.pushsection .debug_tlac_cells, "", %progbits
	.word	.Ltlac_point\@, .Ltlac_cell\@, 4 - 3 * \hit
	.popsection
	.endm
