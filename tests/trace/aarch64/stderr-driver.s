// stderr-driver.s: the untraced half of the step kit's standard error test
// (step_stderr.sh). It sets standard error up as its one argument says, calls spin
// (the traced half, stderr-spin.s) for 50,000 passes and exits with status 0, or 3
// when no signal came while spin ran (the run would prove nothing). The argument:
//   q   quiet: nothing changed
//   i   interrupted: SIGALRM every 200 us, its handler installed without SA_RESTART,
//       so that a blocked write returns EINTR
//   n   non-blocking: O_NONBLOCK on standard error, so that a write to a full pipe
//       returns EAGAIN
//   b   both
	.equ	SYS_fcntl, 25
	.equ	SYS_exit_group, 94
	.equ	SYS_setitimer, 103
	.equ	SYS_rt_sigaction, 134
	.equ	SYS_rt_sigreturn, 139
	.equ	F_GETFL, 3
	.equ	F_SETFL, 4
	.equ	O_NONBLOCK, 0x800
	.equ	SA_RESTORER, 0x04000000
	.equ	SIGALRM, 14

	.data
	.balign	8
action:					// the kernel's struct sigaction: handler, flags,
	.xword	alarm, SA_RESTORER, restorer, 0	// restorer, mask
timer:					// struct itimerval: interval, then value (s, us)
	.xword	0, 200, 0, 200
signals:
	.xword	0

	.text
alarm:
	adrp	x0, signals
	ldr	x1, [x0, :lo12:signals]
	add	x1, x1, #1
	str	x1, [x0, :lo12:signals]
	ret
restorer:
	mov	x8, #SYS_rt_sigreturn
	svc	#0

	.global	_start
_start:
	ldr	x9, [sp, #16]		// argv[1]
	ldrb	w19, [x9]
	cmp	w19, #'n'
	b.eq	1f
	cmp	w19, #'b'
	b.ne	2f
1:	mov	x0, #2
	mov	x1, #F_GETFL
	mov	x8, #SYS_fcntl
	svc	#0
	orr	x2, x0, #O_NONBLOCK
	mov	x0, #2
	mov	x1, #F_SETFL
	mov	x8, #SYS_fcntl
	svc	#0
2:	cmp	w19, #'i'
	b.eq	3f
	cmp	w19, #'b'
	b.ne	4f
3:	mov	x0, #SIGALRM
	adrp	x1, action
	add	x1, x1, :lo12:action
	mov	x2, #0
	mov	x3, #8			// the size of the signal mask
	mov	x8, #SYS_rt_sigaction
	svc	#0
	mov	x0, #0			// ITIMER_REAL
	adrp	x1, timer
	add	x1, x1, :lo12:timer
	mov	x2, #0
	mov	x8, #SYS_setitimer
	svc	#0
4:	mov	x0, #50000
	bl	spin
	mov	x0, #0
	cmp	w19, #'q'
	b.eq	5f
	cmp	w19, #'n'
	b.eq	5f
	adrp	x9, signals
	ldr	x9, [x9, :lo12:signals]
	cbnz	x9, 5f
	mov	x0, #3
5:	mov	x8, #SYS_exit_group
	svc	#0
