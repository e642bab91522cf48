@ A program for ARMv4T that ends in Thumb state, divided syntax and .bss: step.s must
@ assemble for it unchanged (it picks its own section, syntax and state, not the arch).
	.arch	armv4t
	.text
	.arm
	mov	r0, #0
	.code	16
	.thumb_func
thumb_part:
	mov	r1, #1
	add	r0, r0, r1
	bx	lr
	.bss
	.space	4
