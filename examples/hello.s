@ hello.s: add the numbers 1 to 10
	.text
	.global	_start
_start:
	mov	r0, #0		@ sum
	mov	r1, #10
loop:	add	r0, r0, r1
	subs	r1, r1, #1
	bne	loop

	@ exit with the sum as status
	mov	r7, #1
	svc	#0
