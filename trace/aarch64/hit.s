
// trace/aarch64/hit.s: DEBUG_CODE, the trace point of the hit form, for AArch64: the
// count form's record, whose lowest byte is set to 1 each time the trace point runs,
// for coverage alone. It goes to as ahead of the program (or is included at its top,
// with --prelude). Link the program with trace/count_runtime.c.
//
//	stp	x16, x17, [sp, #-16]!
//	adrp	x16, counter
//	mov	w17, #1
//	strb	w17, [x16, :lo12:counter]
//	ldp	x16, x17, [sp], #16
// 5 instructions, 20 bytes, one store of a byte, and 16 bytes of stack below sp, which
// moves first. sp must be 16-byte aligned at a trace point. Every register, the flags
// and the stack above sp are kept; threads lose nothing, since each stores the same 1.
//
// DEBUG_CODE_FREE R, S sets the same byte where the code after the trace point writes xR
// and xS before it reads them (tlac --free-registers aarch64): 3 instructions, 12 bytes,
// no stack: adrp xR, counter; mov wS, #1; strb wS, [xR, :lo12:counter].


// The form of this object's counts, for tlac-report: "c" counts, "h" hits (a
// byte per object; its section is not loaded).
	.pushsection .debug_tlac_form, "", @progbits
	.ascii	"h"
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
	.inst	0x52800031		// mov w17, #1
	.reloc	., R_AARCH64_P32_LDST8_ABS_LO12_NC, .Ltlac_count\@
	.inst	0x39000211		// strb w17, [x16, :lo12:counter]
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
	.inst	0x52800020 | \s		// mov wS, #1
	.reloc	., R_AARCH64_P32_LDST8_ABS_LO12_NC, .Ltlac_count\@
	.inst	0x39000000 | (\r << 5) | \s	// strb wS, [xR, :lo12:counter]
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
	.inst	0x52800031		// mov w17, #1
	.reloc	., R_AARCH64_LDST8_ABS_LO12_NC, .Ltlac_count\@
	.inst	0x39000211		// strb w17, [x16, :lo12:counter]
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
	.inst	0x52800020 | \s		// mov wS, #1
	.reloc	., R_AARCH64_LDST8_ABS_LO12_NC, .Ltlac_count\@
	.inst	0x39000000 | (\r << 5) | \s	// strb wS, [xR, :lo12:counter]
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
