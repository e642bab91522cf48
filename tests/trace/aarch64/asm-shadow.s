// A program that gives instruction names to macros of its own, here to forbid them.
// GNU as tries a macro before an instruction, so a trace point, a far form or the exit
// hook written with these mnemonics would expand them instead of assembling. (The
// names that the kit takes itself, such as ldr, add, br, svc, str and stp, it cannot
// leave to the program: defining them again fails to assemble.)
	.macro	bl args:vararg
	.error	"this program has no calls"
	.endm
	.macro	b args:vararg
	.error	"this program branches on conditions only"
	.endm
	.macro	adrp args:vararg
	.error	"this program takes addresses with adr only"
	.endm
	.macro	ldp args:vararg
	.error	"this program loads with ldur only"
	.endm
	.macro	mov args:vararg
	.error	"this program moves nothing"
	.endm
	.macro	strb args:vararg
	.error	"this program stores no bytes"
	.endm
	.macro	sub args:vararg
	.error	"this program does no differences"
	.endm
	.macro	mrs args:vararg
	.error	"this program reads no system registers"
	.endm

	.text
	.global	_start
_start:
	stur	x29, [sp, #-16]
	ldur	x0, [sp, #-16]
	tbz	x0, #1, 1f
	cbnz	w0, 1f
	b.ne	1f
	adr	x1, 1f
	ldr	x2, 1f
	ldr	s3, 1f
	svc	#0
1:	ldur	x29, [sp, #-16]
	.xword	0
