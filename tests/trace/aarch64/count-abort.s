// count-abort.s: a program with the C library that ends with abort (SIGABRT) after a
// loop: the counts leave through the runtime's signal handler.
	.section .rodata
text:
	.ascii	"abort\n"

	.text
	.global	main
main:
	stp	x29, x30, [sp, #-16]!
	mov	x9, #5
loop:	sub	x9, x9, #1
	cbnz	x9, loop
	mov	x0, #1
	adrp	x1, text
	add	x1, x1, :lo12:text
	mov	x2, #6
	bl	write
	bl	abort
