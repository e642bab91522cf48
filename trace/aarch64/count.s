
// trace/aarch64/count.s: DEBUG_CODE, the trace point of the count form, for AArch64.
// It goes to as ahead of the program (or is included at its top, with --prelude).
// Link the program with trace/count_runtime.c, which writes the counts when it ends.
//
// A trace point adds one to a 64-bit counter of its own, the second half of its
// record in the section tlac_counts (doc/counting.md), with no call:
//	stp	x16, x17, [sp, #-16]!
//	adrp	x16, counter
//	ldr	x17, [x16, :lo12:counter]
//	add	x17, x17, #1		// add, not adds: the flags stay as they were
//	str	x17, [x16, :lo12:counter]
//	ldp	x16, x17, [sp], #16
// 6 instructions, 24 bytes, and 16 bytes of stack below sp, which moves first, so that
// a signal handler cannot overwrite the saved registers. sp must be 16-byte aligned at
// a trace point, as it must be wherever it addresses memory. Every register, the flags
// and the stack above sp are kept.
//
// The load and the store are not one atomic step: two threads that pass the same
// trace point at the same moment can lose a count. With TLAC_ATOMIC defined (as
// --defsym TLAC_ATOMIC=1, or .set TLAC_ATOMIC, 1 before this file) the add is the
// ARMv8.1 stadd instead, which loses none but needs a CPU with the Large System
// Extensions (any ARMv8.1-A or later; not the Cortex-A53 or A72 of a Raspberry Pi 3
// or 4, which stop at it with SIGILL); 7 instructions, 28 bytes. Without it the kit
// runs on every ARMv8.0-A.
//
// DEBUG_CODE_FREE R, S is the same count where the code after the trace point writes xR
// and xS before it reads them (tlac --free-registers aarch64 works that out): nothing to
// save, 4 instructions, 16 bytes, no stack:
//	adrp	xR, counter
//	ldr	xS, [xR, :lo12:counter]
//	add	xS, xS, #1
//	str	xS, [xR, :lo12:counter]
// (with TLAC_ATOMIC: add xR, xR, :lo12:counter; mov xS, #1; stadd xS, [xR]). Its first
// instruction is the mnemonic adrp, which the program may not define as a macro either.


// The form of this object's counts, for tlac-report: "c" counts, "h" hits (a
// byte per object; its section is not loaded).
	.pushsection .debug_tlac_form, "", @progbits
	.ascii	"c"
	.popsection
	.include "trace/aarch64/far.s"
	.include "trace/aarch64/exit.s"

// The trace point, with the relocations of the ABI written out, since a macro called
// from it would cost every trace point an expansion more when the file is assembled.
// Its record in tlac_counts (doc/counting.md) is its address, then its counter. "?"
// keeps the group of the current section, so that the record of a function in a COMDAT
// group (a C++ inline function) goes where the function goes.
	.if	.Ltlac_address_end - .Ltlac_address_start == 4
	.macro	DEBUG_CODE
.Ltlac_point\@:
	stp	x16, x17, [sp, #-16]!
	.reloc	., R_AARCH64_P32_ADR_PREL_PG_HI21, .Ltlac_count\@
	.inst	0x90000010		// adrp x16, counter
	.ifdef	TLAC_ATOMIC
	.reloc	., R_AARCH64_P32_ADD_ABS_LO12_NC, .Ltlac_count\@
	.inst	0x91000210		// add x16, x16, :lo12:counter
	.inst	0xd2800031		// mov x17, #1
	.inst	0xf831021f		// stadd x17, [x16]
	.else
	.reloc	., R_AARCH64_P32_LDST64_ABS_LO12_NC, .Ltlac_count\@
	.inst	0xf9400211		// ldr x17, [x16, :lo12:counter]
	.inst	0x91000631		// add x17, x17, #1
	.reloc	., R_AARCH64_P32_LDST64_ABS_LO12_NC, .Ltlac_count\@
	.inst	0xf9000211		// str x17, [x16, :lo12:counter]
	.endif
	.inst	0xa8c147f0		// ldp x16, x17, [sp], #16
	.pushsection tlac_counts, "aw?", @progbits
	.balign	8
	.dc.a	.Ltlac_point\@
	.balign	8
.Ltlac_count\@:
	.xword	0
	.popsection
	.set	.Ltlac_table_age, .Ltlac_table_age + 1
	.endm
	.macro	DEBUG_CODE_FREE r, s
.Ltlac_point\@:
	adrp	x\r, .Ltlac_count\@
	.ifdef	TLAC_ATOMIC
	.reloc	., R_AARCH64_P32_ADD_ABS_LO12_NC, .Ltlac_count\@
	.inst	0x91000000 | (\r << 5) | \r	// add xR, xR, :lo12:counter
	.inst	0xd2800020 | \s		// mov xS, #1
	.inst	0xf820001f | (\s << 16) | (\r << 5)	// stadd xS, [xR]
	.else
	.reloc	., R_AARCH64_P32_LDST64_ABS_LO12_NC, .Ltlac_count\@
	.inst	0xf9400000 | (\r << 5) | \s	// ldr xS, [xR, :lo12:counter]
	.inst	0x91000400 | (\s << 5) | \s	// add xS, xS, #1
	.reloc	., R_AARCH64_P32_LDST64_ABS_LO12_NC, .Ltlac_count\@
	.inst	0xf9000000 | (\r << 5) | \s	// str xS, [xR, :lo12:counter]
	.endif
	.pushsection tlac_counts, "aw?", @progbits
	.balign	8
	.dc.a	.Ltlac_point\@
	.balign	8
.Ltlac_count\@:
	.xword	0
	.popsection
	.set	.Ltlac_table_age, .Ltlac_table_age + 1
	.endm
	.else
	.macro	DEBUG_CODE
.Ltlac_point\@:
	stp	x16, x17, [sp, #-16]!
	.reloc	., R_AARCH64_ADR_PREL_PG_HI21, .Ltlac_count\@
	.inst	0x90000010		// adrp x16, counter
	.ifdef	TLAC_ATOMIC
	.reloc	., R_AARCH64_ADD_ABS_LO12_NC, .Ltlac_count\@
	.inst	0x91000210		// add x16, x16, :lo12:counter
	.inst	0xd2800031		// mov x17, #1
	.inst	0xf831021f		// stadd x17, [x16]
	.else
	.reloc	., R_AARCH64_LDST64_ABS_LO12_NC, .Ltlac_count\@
	.inst	0xf9400211		// ldr x17, [x16, :lo12:counter]
	.inst	0x91000631		// add x17, x17, #1
	.reloc	., R_AARCH64_LDST64_ABS_LO12_NC, .Ltlac_count\@
	.inst	0xf9000211		// str x17, [x16, :lo12:counter]
	.endif
	.inst	0xa8c147f0		// ldp x16, x17, [sp], #16
	.pushsection tlac_counts, "aw?", @progbits
	.balign	8
	.dc.a	.Ltlac_point\@
	.balign	8
.Ltlac_count\@:
	.xword	0
	.popsection
	.set	.Ltlac_table_age, .Ltlac_table_age + 1
	.endm
	.macro	DEBUG_CODE_FREE r, s
.Ltlac_point\@:
	adrp	x\r, .Ltlac_count\@
	.ifdef	TLAC_ATOMIC
	.reloc	., R_AARCH64_ADD_ABS_LO12_NC, .Ltlac_count\@
	.inst	0x91000000 | (\r << 5) | \r	// add xR, xR, :lo12:counter
	.inst	0xd2800020 | \s		// mov xS, #1
	.inst	0xf820001f | (\s << 16) | (\r << 5)	// stadd xS, [xR]
	.else
	.reloc	., R_AARCH64_LDST64_ABS_LO12_NC, .Ltlac_count\@
	.inst	0xf9400000 | (\r << 5) | \s	// ldr xS, [xR, :lo12:counter]
	.inst	0x91000400 | (\s << 5) | \s	// add xS, xS, #1
	.reloc	., R_AARCH64_LDST64_ABS_LO12_NC, .Ltlac_count\@
	.inst	0xf9000000 | (\r << 5) | \s	// str xS, [xR, :lo12:counter]
	.endif
	.pushsection tlac_counts, "aw?", @progbits
	.balign	8
	.dc.a	.Ltlac_point\@
	.balign	8
.Ltlac_count\@:
	.xword	0
	.popsection
	.set	.Ltlac_table_age, .Ltlac_table_age + 1
	.endm
	.endif
