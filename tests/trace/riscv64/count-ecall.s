# count-ecall.s: the exit hook that the count and hit kits put on ecall, in a program
# without the C library. Every x register but sp, a0 and a7 (gp and tp too, which the
# runtime must not need) holds a value of its own across a getpid and a write ecall,
# which the hook must pass through untouched (the write's arguments a1 and a2 too), and
# across the trace points. The program prints "ok" and ends with exit_group (94, through
# scall, ecall's old name), status 7; a clobbered register makes it print "clobbered"
# and end with status 1.
	.equ	SYS_write, 64
	.equ	SYS_exit_group, 94
	.equ	SYS_getpid, 172
	.equ	STEP, 0x0101010101010101	# register xN holds N * STEP

	.section .rodata
ok:
	.ascii	"ok\n"
clobbered:
	.ascii	"clobbered\n"

	.text
	.globl	_start
_start:
	.irp	n, 1, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31
	li	x\n, \n * STEP
	.endr
	li	a7, SYS_getpid
	ecall
	.irp	n, 1, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31
	li	a0, \n * STEP
	bne	x\n, a0, .Lclobbered
	.endr
	li	a0, 1			# standard output
	lla	a1, ok
	li	a2, 3
	li	a7, SYS_write
	ecall
	li	a0, SYS_write
	bne	a7, a0, .Lclobbered
	lla	a0, ok
	bne	a1, a0, .Lclobbered
	li	a0, 3
	bne	a2, a0, .Lclobbered
	.irp	n, 1, 3, 4, 5, 6, 7, 8, 9, 13, 14, 15, 16, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31
	li	a0, \n * STEP
	bne	x\n, a0, .Lclobbered
	.endr
	li	a0, 7
	li	a7, SYS_exit_group
	scall				# ecall's old name: hooked too

.Lclobbered:
	li	a0, 1
	lla	a1, clobbered
	li	a2, 10
	li	a7, SYS_write
	ecall
	li	a0, 1
	li	a7, SYS_exit_group
	ecall
