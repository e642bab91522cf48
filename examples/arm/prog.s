@ prog.s: adds the numbers 10 down to 1 and exits with the sum (55) as its status.
	.arm
	.text
	.global	_start
_start:
	mov	r0, #0		@ the sum
	mov	r1, #10		@ the next number to add
loop:	add	r0, r0, r1
	subs	r1, r1, #1	@ sets the flags that bne reads
	bne	loop
	.align	2
	mov	r7, #1		@ exit, with r0 as the status
	svc	#0
