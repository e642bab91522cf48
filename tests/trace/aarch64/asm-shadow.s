// A program that gives instruction names to macros of its own, here to forbid them.
// GNU as tries a macro before an instruction, so a trace point written with the
// mnemonics str, bl and ldr, or a far branch or address with b, adrp and add, would
// expand these instead of assembling.
	.macro	str args:vararg
	.error	"this program stores with stur and stp only"
	.endm
	.macro	ldr args:vararg
	.error	"this program loads with ldur and ldp only"
	.endm
	.macro	bl args:vararg
	.error	"this program has no calls"
	.endm
	.macro	b args:vararg
	.error	"this program branches on conditions only"
	.endm
	.macro	adrp args:vararg
	.error	"this program takes addresses with adr only"
	.endm
	.macro	add args:vararg
	.error	"this program does no sums"
	.endm

	.text
	.global	_start
_start:
	stp	x29, x30, [sp, #-16]!
	ldur	x0, [sp]
	tbz	x0, #1, 1f
	cbnz	w0, 1f
	b.ne	1f
	adr	x1, 1f
1:	ldp	x29, x30, [sp], #16
