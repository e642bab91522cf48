@ Sums 10 down to 1; one instruction a line, as the line checks need.
	.syntax unified
	.thumb
	.text
	.globl	_start
	.thumb_func
_start:
	movs	r0, #0
	movs	r1, #10
loop:	adds	r0, r0, r1

	subs	r1, r1, #1
	@ a comment line
	cmp	r1, #5
	ite	gt
	addgt	r0, r0, #1
	suble	r0, r0, #1
	cmp	r1, #0
	bne	loop
	movs	r7, #1
	svc	#0
