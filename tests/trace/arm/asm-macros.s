@ The program's own macros: one named str and one named bl, which a trace point must not
@ call (they stop the assembly), and one holding instructions, so that trace points
@ expand inside its expansions, in ARM and Thumb state and in both syntaxes; and
@ .altmacro, left on.
	.macro	str args:vararg
	.error	"the program's str macro was called"
	.endm
	.macro	bl args:vararg
	.error	"the program's bl macro was called"
	.endm
	.macro	twice reg
	add	\reg, \reg, \reg
	add	\reg, \reg, \reg
	.endm
	.altmacro
	.text
	.arm
	twice	r0
	mov	r1, r0
	.thumb
	twice	r1
	.syntax	unified
	twice	r2
	.arm
	twice	r3
