@ tests/trace/arm/signals.s: a program that steps while signals come, for the step kit's
@ writes. It catches SIGUSR1 with a handler that returns at once, installed without
@ SA_RESTART, so that a signal during a blocked write of a step makes it fail with EINTR;
@ given any argument, it first makes standard error non-blocking, so that a write to a
@ full pipe fails with EAGAIN. Then it runs a loop of 20,000 passes (320 KB of steps, more than a pipe holds) and exits with 0. The
@ number of steps must not depend on the signals or on the reader's speed.
	.arm
	.syntax	unified
	.text
	.global	_start
_start:
	ldr	r0, [sp]		@ argc
	cmp	r0, #1
	ble	.Lblocking
	mov	r0, #2			@ standard error
	mov	r1, #4			@ F_SETFL
	mov	r2, #0x800		@ O_NONBLOCK
	mov	r7, #55			@ fcntl
	svc	#0
.Lblocking:
	mov	r0, #10			@ SIGUSR1
	ldr	r1, =action
	mov	r2, #0
	mov	r3, #8			@ the size of the signal mask
	mov	r7, #174		@ rt_sigaction
	svc	#0
	ldr	r4, =20000
.Lloop:
	subs	r4, r4, #1
	bne	.Lloop
	mov	r0, #0
	mov	r7, #1			@ exit
	svc	#0
	.ltorg

handler:				@ untraced (a directive): steps must not depend on the signals
	.inst	0xe12fff1e		@ bx lr

	.data
	.balign	4
action:					@ struct sigaction: handler, flags (none), restorer, mask
	.word	handler, 0, 0, 0, 0
