// A program that gives instruction names to macros of its own, here to forbid them.
// GNU as tries a macro before an instruction, so a trace point written with the
// mnemonics str, bl and ldr would expand these instead of assembling.
	.macro	str args:vararg
	.error	"this program stores with stur and stp only"
	.endm
	.macro	ldr args:vararg
	.error	"this program loads with ldur and ldp only"
	.endm
	.macro	bl args:vararg
	.error	"this program has no calls"
	.endm

	.text
	.global	_start
_start:
	stp	x29, x30, [sp, #-16]!
	ldur	x0, [sp]
	ldp	x29, x30, [sp], #16
