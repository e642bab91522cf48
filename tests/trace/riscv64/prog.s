# prog.s: the round-trip program of the RISC-V 64 trace kit. Linux user mode, raw system
# calls, no libc. It fills every x register but sp and gp with a value of its own, lets
# them pass through the trace points, stores them on the stack and checks them there
# (which also checks the stack above sp), checks gp, a canary on the stack and the
# results of slt and sltu across a trace point, and sums 10 + 9 + ... + 1 in a function
# assembled without compressed instructions. It prints "ok" and exits with status 55; each
# failed check (s0 counts them) adds one to the status and makes it print "clobbered".
#
# Steps, counted by hand: a trace point runs each time the line above it runs and then
# falls through to it. After a taken branch it does not run (after a call it does, when
# the call returns), nor after j, ret, the exit ecall or a line that is never reached.
# Each part says "plain P, labels +L": P without --labels, and L more with it, from the
# trace points after the column-1 label lines (loop:, 1:, 2:).
#
#   start                  plain  66
#   check loop             plain  68, labels +62
#   call sum_to            plain   3 + sum_to 13, labels +10
#   slt, sltu              plain   3, labels  +1
#   gp and canary          plain   2, labels  +2
#   output and exit        plain   8
#   total                  plain 163, labels +75 = 238

	.equ	SYS_write, 64
	.equ	SYS_exit, 93
	.equ	STEP, 0x0101010101010101	# register xN holds N * STEP

	.section .rodata
ok:
	.ascii	"ok\n"
	.equ	ok_len, . - ok
clobbered:
	.ascii	"clobbered\n"
	.equ	clobbered_len, . - clobbered

	# as assembles for RV64G unless told otherwise (-march): compressed instructions are on
	# here for the whole program but sum_to, so that both forms of the trace point run.
	.option	rvc
	.text
	.globl	_start
_start:
	# plain 66: each line once. gp is set as a C start-up sets it, since linker
	# relaxation may address data through it (the la lines below). The trace point
	# after it is in a norelax region, where the call stays auipc + jalr.
	.option	push
	.option	norelax
	la	gp, __global_pointer$
	.option	pop
	addi	sp, sp, -256		# slot N at 8 * N for xN, the canary in slot 0,
	li	t0, 0x5eed5eed		# the first that a routine writing past its own
	sd	t0, 0(sp)		# frame would hit
	# 29 lines: xN passes through the trace points after its own li and after every
	# line down to its sd.
	li	ra, 1 * STEP
	li	tp, 4 * STEP
	li	t0, 5 * STEP
	li	t1, 6 * STEP
	li	t2, 7 * STEP
	li	s0, 8 * STEP
	li	s1, 9 * STEP
	li	a0, 10 * STEP
	li	a1, 11 * STEP
	li	a2, 12 * STEP
	li	a3, 13 * STEP
	li	a4, 14 * STEP
	li	a5, 15 * STEP
	li	a6, 16 * STEP
	li	a7, 17 * STEP
	li	s2, 18 * STEP
	li	s3, 19 * STEP
	li	s4, 20 * STEP
	li	s5, 21 * STEP
	li	s6, 22 * STEP
	li	s7, 23 * STEP
	li	s8, 24 * STEP
	li	s9, 25 * STEP
	li	s10, 26 * STEP
	li	s11, 27 * STEP
	li	t3, 28 * STEP
	li	t4, 29 * STEP
	li	t5, 30 * STEP
	li	t6, 31 * STEP
	# 29 lines.
	sd	ra, 8(sp)
	sd	tp, 32(sp)
	sd	t0, 40(sp)
	sd	t1, 48(sp)
	sd	t2, 56(sp)
	sd	s0, 64(sp)
	sd	s1, 72(sp)
	sd	a0, 80(sp)
	sd	a1, 88(sp)
	sd	a2, 96(sp)
	sd	a3, 104(sp)
	sd	a4, 112(sp)
	sd	a5, 120(sp)
	sd	a6, 128(sp)
	sd	a7, 136(sp)
	sd	s2, 144(sp)
	sd	s3, 152(sp)
	sd	s4, 160(sp)
	sd	s5, 168(sp)
	sd	s6, 176(sp)
	sd	s7, 184(sp)
	sd	s8, 192(sp)
	sd	s9, 200(sp)
	sd	s10, 208(sp)
	sd	s11, 216(sp)
	sd	t3, 224(sp)
	sd	t4, 232(sp)
	sd	t5, 240(sp)
	sd	t6, 248(sp)
	# 4 lines: the slots of sp and gp get what the loop expects there.
	li	t0, 2 * STEP
	sd	t0, 16(sp)
	li	t0, 3 * STEP
	sd	t0, 24(sp)

	# The 31 slots. plain 68: five lines before the loop; then per pass addi t2 and
	# addi t0, 31 times each, and bnez, which is taken 30 times and falls through once;
	# beq is always taken, so its trace point and the addi s0 do not run. labels +62:
	# the ld at loop: and the add at 1:, 31 times each.
	li	s0, 0			# failed checks
	li	t0, 31			# slots left
	li	t1, STEP		# the value expected in the slot
	addi	t2, sp, 8		# slot 1
	li	t3, STEP
loop:	ld	t4, 0(t2)
	beq	t4, t1, 1f
	addi	s0, s0, 1		# a clobbered register
1:	add	t1, t1, t3
	addi	t2, t2, 8
	addi	t0, t0, -1
	bnez	t0, loop

	# plain 3 here, and sum_to's own (below).
	li	a0, 10
	call	sum_to
	mv	s1, a0			# 55

	# The result of each compare stays live across the trace point after it, up to the
	# branch that uses it. plain 3: li, li, slt; bnez and beqz are taken, so their trace
	# points and the addi lines after them do not run. labels +1: the sltu at 1: (the
	# second 1: is a label alone).
	li	a1, -3
	li	a2, 7
	slt	t0, a1, a2		# 1: -3 < 7 signed
	bnez	t0, 1f
	addi	s0, s0, 1
1:	sltu	t0, a1, a2		# 0: 2^64 - 3 is not below 7
	beqz	t0, 1f
	addi	s0, s0, 1
1:
	# gp, and the canary below the 31 slots. plain 2: la and li; both beq are taken.
	# labels +2: the ld and the addi sp at 1:.
	.option	push
	.option	norelax
	la	t1, __global_pointer$
	.option	pop
	beq	gp, t1, 1f
	addi	s0, s0, 1
1:	ld	t1, 0(sp)
	li	t2, 0x5eed5eed
	beq	t1, t2, 1f
	addi	s0, s0, 1
1:	addi	sp, sp, 256

	# plain 8: bnez falls through; la, li; j jumps (the lines after it, down to
	# .Lprint, run only when a check failed); li, li, ecall, add, li; the exit ecall
	# does not return, and the ebreak after it is not reached.
	bnez	s0, .Lclobbered
	la	a1, ok
	li	a2, ok_len
	j	.Lprint
.Lclobbered:
	la	a1, clobbered
	li	a2, clobbered_len
.Lprint:
	li	a0, 1			# standard output
	li	a7, SYS_write
	ecall
	add	a0, s1, s0		# 55, and one more for each failed check
	li	a7, SYS_exit
	ecall
	ebreak				# exit returned (a7 clobbered): stop on SIGTRAP, do not run on

	# sum_to(a0 = n): n + (n - 1) + ... + 1 in a0, in 4-byte instructions, so that the
	# trace points here are uncompressed too; those of mv and li are in a norelax region
	# as well, the calls in them stay auipc + jalr. For n = 10, plain 13: mv and li once,
	# addi 10 times, and bnez, taken 9 times, falls through once; ret jumps away.
	# labels +10: the add at 2:, 10 times.
	.option	push
	.option	norvc
sum_to:
	.option	push
	.option	norelax
	mv	t0, a0
	li	a0, 0
	.option	pop
2:	add	a0, a0, t0
	addi	t0, t0, -1
	bnez	t0, 2b
	ret
	.option	pop
