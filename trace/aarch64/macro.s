// trace/aarch64/macro.s: DEBUG_CODE, the trace point that tlac writes after every
// instruction line, for AArch64 Linux. It goes to as ahead of the program (or is
// included at its top), since GNU as wants a macro defined before its first use.
//
// A trace point is three instructions, 12 bytes, so that literal pools and short
// branches (tbz, cbz, b.cond, adr) stay in range: it parks x30 on the stack, calls
// .Ltlac_step (trace/aarch64/step.s, included at the end of the file), which does
// all the saving and restoring, and takes x30 back. sp must be 16-byte aligned at a
// trace point, as it must be wherever it addresses memory.
//
// The instructions are written as encodings, not mnemonics, so that nothing the
// program sets can change them: a macro of its own named str, bl or ldr (GNU as tries
// macros before instructions), an .arch or .cpu that leaves out extensions. The call
// gets its relocation from .reloc, whose name depends on the ABI: the size of an
// address tells which. The ABI is fixed for the whole run (as -mabi=ilp32), so it is
// probed once, here, in the absolute section, where it emits nothing.
	.pushsection .text
	.struct	0
.Ltlac_address_start:
	.dc.a	0
.Ltlac_address_end:
	.popsection

	.if	.Ltlac_address_end - .Ltlac_address_start == 4
	.macro	DEBUG_CODE
	.inst	0xf81f0ffe		// str x30, [sp, #-16]!
	.reloc	., R_AARCH64_P32_CALL26, .Ltlac_step
	.inst	0x94000000		// bl .Ltlac_step
	.inst	0xf84107fe		// ldr x30, [sp], #16
	.endm
	.else
	.macro	DEBUG_CODE
	.inst	0xf81f0ffe		// str x30, [sp, #-16]!
	.reloc	., R_AARCH64_CALL26, .Ltlac_step
	.inst	0x94000000		// bl .Ltlac_step
	.inst	0xf84107fe		// ldr x30, [sp], #16
	.endm
	.endif
