# stderr-driver.s: the untraced half of the step kit's standard error test
# (step_stderr.sh). It sets standard error up as its one argument says, calls spin (the
# traced half, stderr-spin.s) for 10,000 passes and exits with status 0, or 3 when no
# signal came while spin ran (the run would prove nothing). The argument:
#   q   quiet: nothing changed
#   i   interrupted: SIGALRM every 200 us, its handler installed without SA_RESTART, so
#       that a blocked write returns EINTR
#   n   non-blocking: O_NONBLOCK on standard error, so that a write to a full pipe
#       returns EAGAIN
#   b   both
	.equ	SYS_fcntl, 25
	.equ	SYS_exit_group, 94
	.equ	SYS_setitimer, 103
	.equ	SYS_rt_sigaction, 134
	.equ	F_GETFL, 3
	.equ	F_SETFL, 4
	.equ	O_NONBLOCK, 0x800
	.equ	SIGALRM, 14

	.option	norelax			# gp is not set up: lla must stay pc-relative

	.data
	.balign	8
action:					# the kernel's struct sigaction: handler, flags, mask
	.dword	alarm, 0, 0
timer:					# struct itimerval: interval, then value (s, us)
	.dword	0, 200, 0, 200
signals:
	.dword	0

	.text
alarm:
	lla	t0, signals
	ld	t1, 0(t0)
	addi	t1, t1, 1
	sd	t1, 0(t0)
	ret

	.globl	_start
_start:
	ld	t0, 16(sp)		# argv[1]
	lbu	s1, 0(t0)
	li	t0, 'n'
	beq	s1, t0, 1f
	li	t0, 'b'
	bne	s1, t0, 2f
1:	li	a0, 2
	li	a1, F_GETFL
	li	a7, SYS_fcntl
	ecall
	li	t0, O_NONBLOCK
	or	a2, a0, t0
	li	a0, 2
	li	a1, F_SETFL
	li	a7, SYS_fcntl
	ecall
2:	li	t0, 'i'
	beq	s1, t0, 3f
	li	t0, 'b'
	bne	s1, t0, 4f
3:	li	a0, SIGALRM
	lla	a1, action
	li	a2, 0
	li	a3, 8			# the size of the signal mask
	li	a7, SYS_rt_sigaction
	ecall
	li	a0, 0			# ITIMER_REAL
	lla	a1, timer
	li	a2, 0
	li	a7, SYS_setitimer
	ecall
4:	li	a0, 10000
	call	spin
	li	a0, 0
	li	t0, 'q'
	beq	s1, t0, 5f
	li	t0, 'n'
	beq	s1, t0, 5f
	lla	t0, signals
	ld	t0, 0(t0)
	bnez	t0, 5f
	li	a0, 3
5:	li	a7, SYS_exit_group
	ecall
