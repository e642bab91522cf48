// switch-bytes.s: a hand-written table of one signed byte, read with ldrb and sxtb:
// untraced its entry is 40 and the program exits with status 42; traced with --before in
// the step form the entry becomes 160, which still fits a byte, and sxtb would make it
// -96 (a jump backwards, seen to end in SIGSEGV). kit_checks.sh wants the build stopped.
	.text
	.global _start
_start:
	adr	x2, table
	mov	w3, #0
	ldrb	w1, [x2, w3, uxtw]
	adr	x0, base
	add	x1, x0, w1, sxtb #2
	br	x1
base:
	.rept	40
	add	x9, x9, #1
	.endr
target:	mov	x0, #42
	mov	x8, #93
	svc	#0
	.section .rodata
table:	.byte	(target - base) / 4
