# stderr-spin.s: the traced half of the step kit's standard error test (step_stderr.sh).
# spin(a0 = n) loops n times. Traced with --labels, it takes n + 2 steps: after mv, after
# the addi of each pass, and after bnez when it falls through.
	.text
	.globl	spin
spin:
	mv	t0, a0
1:	addi	t0, t0, -1
	bnez	t0, 1b
	ret
