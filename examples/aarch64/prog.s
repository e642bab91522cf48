// prog.s: adds the numbers 10 down to 1 and exits with the sum (55) as its status.
	.text
	.global	_start
_start:
	mov	x0, #0		// the sum
	mov	x1, #10		// the next number to add
loop:	add	x0, x0, x1
	subs	x1, x1, #1	// sets the flags that b.ne reads
	b.ne	loop
	mov	x8, #93		// exit, with x0 as the status
	svc	#0
