
// trace/aarch64/macro.s: DEBUG_CODE, the trace point of the step form, for AArch64
// Linux. It goes to as ahead of the program (or is included at its top), since GNU as
// wants a macro defined before its first use.
//
// A trace point is three instructions, 12 bytes: it parks x30 on the stack, calls
// .Ltlac_step (trace/aarch64/step.s, included at the end of the file), which does
// all the saving and restoring, and takes x30 back. The routine writes below that
// (see step.s): 128 bytes below the sp of the trace point in all. sp must be 16-byte
// aligned at a trace point, as it must be wherever it addresses memory.
	.macro	DEBUG_CODE
	.if	.Ltlac_exclusive
	.error	"a step trace point between a load-exclusive and its store-exclusive, whose system call would make the store fail for ever: trace this code with the count or hit form"
	.endif
	str	x30, [sp, #-16]!
	tlac_call .Ltlac_step
	.inst	0xf84107fe		// ldr x30, [sp], #16
	.set	.Ltlac_table_age, .Ltlac_table_age + 1
	.endm

	.include "trace/aarch64/far.s"
