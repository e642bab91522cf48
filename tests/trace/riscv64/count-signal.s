# count-signal.s: a program with the C library that dies of SIGSEGV, a load from address
# 0, after a loop: the counts leave through the runtime's signal handler.
	.section .rodata
text:
	.ascii	"signal\n"

	.text
	.globl	main
main:
	addi	sp, sp, -16
	sd	ra, 8(sp)
	li	t0, 3
loop:	addi	t0, t0, -1
	bnez	t0, loop
	li	a0, 1
	lla	a1, text
	li	a2, 7
	call	write
	ld	a0, 0(zero)
	ld	ra, 8(sp)
	addi	sp, sp, 16
	ret
