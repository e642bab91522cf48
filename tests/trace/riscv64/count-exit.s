# count-exit.s: a program with the C library that ends through exit (status 4) from a
# function that main calls: the counts leave through .fini_array.
	.section .rodata
text:
	.string	"through exit"

	.text
	.globl	main
main:
	addi	sp, sp, -16
	sd	ra, 8(sp)
	lla	a0, text
	call	puts
	li	a0, 4
	call	leave
	ebreak				# leave returned

leave:
	addi	sp, sp, -16
	sd	ra, 8(sp)
	call	exit
