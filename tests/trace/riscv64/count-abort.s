# count-abort.s: a program with the C library that ends with abort (SIGABRT) after a
# loop: the counts leave through the runtime's signal handler.
	.section .rodata
text:
	.ascii	"abort\n"

	.text
	.globl	main
main:
	addi	sp, sp, -16
	sd	ra, 8(sp)
	li	t0, 5
loop:	addi	t0, t0, -1
	bnez	t0, loop
	li	a0, 1
	lla	a1, text
	li	a2, 6
	call	write
	call	abort
