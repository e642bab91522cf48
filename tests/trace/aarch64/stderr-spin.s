// stderr-spin.s: the traced half of the step kit's standard error test
// (step_stderr.sh): spin(x0 = passes) runs a loop of two lines that many times.
// Traced with --labels, 50,000 passes take 50,001 steps: the trace point after the sub
// runs each pass, the one after cbnz once, when it falls through; ret's never does.
	.text
	.global	spin
spin:
1:	sub	x0, x0, #1
	cbnz	x0, 1b
	ret
