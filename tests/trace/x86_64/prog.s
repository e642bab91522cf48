# tests/trace/x86_64/prog.s: the round-trip program for the x86-64 trace kit.
# A Linux user-mode program on raw system calls. It checks that trace points change no
# register, no flag, nothing on the stack and nothing in the red zone, and prints
#     sum 55, faults ........
# with one mark per check ('.' held, 'x' failed: regs, flags, cc, stack, redzone, intel,
# and two spare marks), then exits with 55 xor the fault bits. Traced or not, both must
# stay the same.
#
# The step count, worked out by hand: a debug line follows every indented instruction
# line, and it runs whenever the line before it falls through. It never runs after jmp,
# ret or the exit syscall, and not after a conditional branch in the rounds it is taken.
# Every check passes, so every "jz 1f" / "je 1f" that skips a fault is taken (0 steps).
# Per section (plain / with --labels, which adds the column-1 lines "sum_loop: add" and
# "iloop: add"):
#     1. registers      96          6. intel            14 /  18
#     2. flags          13          7. output and exit  77
#     3. cc              9
#     4. call, stack    26 /  36
#     5. red zone      120
# plain 96 + 13 + 9 + 26 + 120 + 14 + 77 = 355, labels 355 + 10 + 4 = 369.

	.text
	.globl	_start
_start:
	# 1. Registers: load 15 from a table; each passes the trace points of the loads after
	# it and of the stores before its own. 15 + 15 = 30 steps.
	mov	expect+0(%rip), %rax
	mov	expect+8(%rip), %rbx
	mov	expect+16(%rip), %rcx
	mov	expect+24(%rip), %rdx
	mov	expect+32(%rip), %rsi
	mov	expect+40(%rip), %rdi
	mov	expect+48(%rip), %rbp
	mov	expect+56(%rip), %r8
	mov	expect+64(%rip), %r9
	mov	expect+72(%rip), %r10
	mov	expect+80(%rip), %r11
	mov	expect+88(%rip), %r12
	mov	expect+96(%rip), %r13
	mov	expect+104(%rip), %r14
	mov	expect+112(%rip), %r15
	mov	%r15, seen+112(%rip)
	mov	%r14, seen+104(%rip)
	mov	%r13, seen+96(%rip)
	mov	%r12, seen+88(%rip)
	mov	%r11, seen+80(%rip)
	mov	%r10, seen+72(%rip)
	mov	%r9, seen+64(%rip)
	mov	%r8, seen+56(%rip)
	mov	%rbp, seen+48(%rip)
	mov	%rdi, seen+40(%rip)
	mov	%rsi, seen+32(%rip)
	mov	%rdx, seen+24(%rip)
	mov	%rcx, seen+16(%rip)
	mov	%rbx, seen+8(%rip)
	mov	%rax, seen+0(%rip)
	# Compare the two tables: 4 steps, 15 rounds of 4, "jnz 1b" once (when it falls
	# through), "test" once, "jz 1f" taken: 4 + 60 + 1 + 1 = 66.
	lea	expect(%rip), %rsi
	lea	seen(%rip), %rdi
	mov	$15, %ecx
	xor	%edx, %edx
1:
	mov	-8(%rsi,%rcx,8), %rax
	xor	-8(%rdi,%rcx,8), %rax	# zero when the register held
	or	%rax, %rdx
	dec	%ecx
	jnz	1b
	test	%rdx, %rdx
	jz	1f
	orb	$1, faults(%rip)
1:
	# 2. Flags: all six status flags set, then only DF, each across the trace point
	# after popfq. 6 + 7 = 13 steps.
	push	$0x8d5			# CF PF AF ZF SF OF
	popfq
	pushfq
	pop	%rax
	and	$0xcd5, %eax		# the status flags and DF
	cmp	$0x8d5, %eax
	jz	1f
	orb	$2, faults(%rip)
1:
	push	$0x400			# DF alone
	popfq
	pushfq
	pop	%rax
	cld
	and	$0xcd5, %eax
	cmp	$0x400, %eax
	jz	1f
	orb	$2, faults(%rip)
1:
	# 3. Conditions: setcc, cmov and a branch read the flags of one cmp across three
	# trace points. "jae 2f" falls through (the untaken branch). 9 steps.
	mov	$5, %eax
	mov	$7, %ecx
	cmp	%ecx, %eax		# 5 - 7: below, less, not equal
	setb	%dl			# 1
	cmovl	%ecx, %eax		# 7
	jae	2f
	movzbl	%dl, %edx
	lea	(%rax,%rdx,8), %eax	# 7 + 8
	cmp	$15, %eax
	jz	1f
2:
	orb	$4, faults(%rip)
1:
	# 4. A call, with values on the stack above it. 13 steps here (the one after
	# "call" runs on the return, both "jne 2f" fall through) + 13 in sum_to = 26;
	# --labels adds 10 (sum_loop).
	push	$0x5a5a5a5a
	push	$-0x3c3c3c3d
	mov	%rsp, %rbx
	mov	$10, %edi
	call	sum_to
	mov	%eax, sum(%rip)
	cmp	%rsp, %rbx
	jne	2f
	pop	%rax
	cmp	$-0x3c3c3c3d, %rax
	jne	2f
	pop	%rax
	cmp	$0x5a5a5a5a, %rax
	je	1f
2:
	orb	$8, faults(%rip)
1:
	# 5. The red zone: 2 steps here + 118 in redzone = 120.
	call	redzone
	test	%rax, %rax
	jz	1f
	orb	$16, faults(%rip)
1:
	# 6. Intel syntax: 2 steps here + 12 in intel_code = 14; --labels adds 4 (iloop).
	call	intel_code
	cmp	$13, %eax
	je	1f
	orb	$32, faults(%rip)
1:
	# 7. Output: the sum in two digits (8 steps), then one mark per fault bit: 3 steps,
	# 8 rounds of 7, "jnz 1b" once. The shift's carry crosses a trace point into sbb.
	mov	sum(%rip), %eax
	mov	$10, %ecx
	xor	%edx, %edx
	div	%ecx
	add	$'0', %eax
	add	$'0', %edx
	mov	%al, msg_sum(%rip)
	mov	%dl, msg_sum+1(%rip)
	movzbl	faults(%rip), %ebx
	lea	msg_faults(%rip), %rdi
	mov	$8, %ecx
1:
	shr	%ebx			# CF = this check's bit
	sbb	%eax, %eax		# -1 when it failed
	and	$'x' - '.', %eax
	add	$'.', %eax
	mov	%al, (%rdi)
	inc	%rdi
	dec	%ecx
	jnz	1b
	# write(1, msg, length), 5 steps, and exit(sum ^ faults), 4 steps and none after
	# the exit syscall. Section 7: 8 + 3 + 56 + 1 + 5 + 4 = 77.
	mov	$1, %eax
	mov	$1, %edi
	lea	msg(%rip), %rsi
	mov	$msg_end - msg, %edx
	syscall
	mov	sum(%rip), %edi
	movzbl	faults(%rip), %eax
	xor	%eax, %edi
	mov	$60, %eax
	syscall

	# Code in Intel syntax, traced like the rest: a cmp whose flags cmov and setbe read
	# across trace points, and a loop with an instruction on its label line. Returns 13.
	# 7 steps, 4 rounds of "dec" (and of "iloop: add" with --labels), "jnz" once:
	# 12 (16 with --labels).
	.intel_syntax noprefix
intel_code:
	mov	eax, 3
	mov	ecx, 9
	cmp	eax, ecx		# 3 - 9: below
	cmovb	eax, ecx		# 9
	setbe	dl			# 1
	movzx	edx, dl
	mov	r8d, 4
iloop:	add	eax, edx
	dec	r8d
	jnz	iloop
	ret
	.att_syntax prefix

# sum_to(n) = 1 + ... + n, for n > 0. 2 steps, 10 rounds of "dec" (and of "sum_loop: add"
# with --labels), "jnz" once: 13 (23 with --labels).
sum_to:
	xor	%eax, %eax
	mov	%rdi, %rcx
sum_loop:	add	%rcx, %rax
	dec	%rcx
	jnz	sum_loop
	ret

# A leaf function that keeps 16 quads in the red zone (the 128 bytes below %rsp) across
# trace points and returns zero when all of them held. 1 step, 16 rounds of 3, "jnz"
# once, 2 steps, 16 rounds of 4, "jnz" once, 1 step: 1 + 48 + 1 + 2 + 64 + 1 + 1 = 118.
redzone:
	mov	$16, %ecx
1:
	imul	$0x2545f491, %rcx, %rax
	mov	%rax, -136(%rsp,%rcx,8)	# slot 1 at -128(%rsp) ... slot 16 at -8(%rsp)
	dec	%ecx
	jnz	1b
	mov	$16, %ecx
	xor	%edx, %edx
1:
	imul	$0x2545f491, %rcx, %rax
	xor	-136(%rsp,%rcx,8), %rax
	or	%rax, %rdx
	dec	%ecx
	jnz	1b
	mov	%rdx, %rax
	ret

	# The file ends in Intel syntax and in .data: the trace routine included after it
	# must set its own section and syntax.
	.intel_syntax noprefix
	.data
expect:
	.quad	0x0123456789abcdef, 0xfedcba9876543210, 0x1111111111111111
	.quad	0x2222222222222222, 0x3333333333333333, 0x4444444444444444
	.quad	0x5555555555555555, 0x6666666666666666, 0x7777777777777777
	.quad	0x8888888888888888, 0x9999999999999999, 0xaaaaaaaaaaaaaaaa
	.quad	0xbbbbbbbbbbbbbbbb, 0xcccccccccccccccc, 0xdddddddddddddddd
seen:
	.zero	15 * 8
sum:
	.long	0
faults:
	.byte	0
msg:
	.ascii	"sum "
msg_sum:
	.ascii	"??, faults "
msg_faults:
	.ascii	"????????\n"
msg_end:
