// count-signal.s: a program with the C library that dies of SIGSEGV, a load from
// address 0, after a loop: the counts leave through the runtime's signal handler.
	.section .rodata
text:
	.ascii	"signal\n"

	.text
	.global	main
main:
	stp	x29, x30, [sp, #-16]!
	mov	x9, #3
loop:	subs	x9, x9, #1
	b.ne	loop
	mov	x0, #1
	adrp	x1, text
	add	x1, x1, :lo12:text
	mov	x2, #7
	bl	write
	mov	x1, #0
	ldr	x0, [x1]
	ldp	x29, x30, [sp], #16
	ret
