// exclusive.s: a program without the C library that adds 1 to a word 1,000 times with
// ldxr and stxr, and exits with status 0 when the word ends at 1,000 (kit_checks.sh).
// Traced, trace points fall between each ldxr and its stxr.
	.data
	.balign 8
word:	.xword 0
	.text
	.global _start
_start:
	adrp	x1, word
	add	x1, x1, :lo12:word
	mov	x3, #1000
1:	ldxr	x0, [x1]
	add	x0, x0, #1
	stxr	w2, x0, [x1]
	cbnz	w2, 1b
	sub	x3, x3, #1
	cbnz	x3, 1b
	ldr	x0, [x1]
	sub	x0, x0, #1000
	mov	x8, #93
	svc	#0
