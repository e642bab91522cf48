# count-main.s: a program with the C library whose main returns (status 3). Loops, taken
# and untaken branches, calls, instructions on label lines, 1b and 1f: the counts of its
# lines must be the steps taken on them.
	.section .rodata
format:
	.string	"triangle %ld, odd %ld\n"

	.text
	# triangle(a0 = n): n + (n - 1) + ... + 1, by a loop back to a label line.
triangle:
	li	t0, 0
1:	add	t0, t0, a0
	addi	a0, a0, -1
	bnez	a0, 1b
	mv	a0, t0
	ret

	# odd(a0 = n): how many of 1 .. n are odd; the branch is taken every other pass.
odd:
	li	t0, 0
	beqz	a0, 2f
1:	andi	t1, a0, 1
	beqz	t1, 1f
	addi	t0, t0, 1
1:	addi	a0, a0, -1
	bnez	a0, 1b
2:	mv	a0, t0
	ret

	.globl	main
main:
	addi	sp, sp, -16
	sd	ra, 8(sp)
	sd	s0, 0(sp)
	li	a0, 12
	call	triangle		# 78
	mv	s0, a0
	li	a0, 0
	call	odd			# never through the loop: 0
	add	s0, s0, a0
	li	a0, 21
	call	odd			# 11
	mv	a2, a0
	mv	a1, s0
	lla	a0, format
	call	printf
	li	a0, 3
	ld	s0, 0(sp)
	ld	ra, 8(sp)
	addi	sp, sp, 16
	ret
