# trace/x86_64/step.s: the routine behind DEBUG_CODE (macro.s), for x86-64 Linux.
# It writes "step 0x<address>\n" to standard error in one write system call, where the
# address is that of the trace point that called it, and changes no register, no flag
# and nothing on the stack above the 128-byte red zone that the macro stepped over.
# A write that a signal interrupts (EINTR) is made again; when standard error is
# non-blocking and full (EAGAIN), it waits with poll until it can write, as a blocking
# standard error would, so that no step is lost; a short write goes on with the rest. On
# any other error the step is dropped. Every store is aligned (the line is built byte by
# byte), so a program that sets the AC flag does not die of SIGBUS here.
#
# It comes in through the include line at the end of the traced file, so it may land
# after .data, in Intel syntax, or after .code32: it sets all of that itself. Its labels
# are .L locals, so several traced files can be linked into one program.
	.text
	.code64
	.att_syntax prefix

	.p2align 4
# On entry: (%rsp) is the return address, 128 bytes below the caller's %rsp.
.Ltlac_step:
	pushfq				# first, before anything here changes a flag
	push	%rax			# the syscall's number and result
	push	%rcx			# clobbered by syscall
	push	%rdx
	push	%rsi
	push	%rdi
	push	%r8			# the rest of the line to write
	push	%r9			# its length
	push	%r11			# clobbered by syscall
	sub	$32, %rsp		# the line: "step 0x" + up to 16 digits + "\n"
	mov	104(%rsp), %rax		# the return address: 32 + 9 * 8 above
	sub	$10, %rax		# back over the macro's lea and call
	lea	31(%rsp), %rdi		# fill the line from its end
	movb	$'\n', (%rdi)
.Ltlac_digit:
	mov	%eax, %edx
	and	$15, %edx
	cmp	$10, %edx
	jb	.Ltlac_decimal
	add	$'a' - '0' - 10, %edx
.Ltlac_decimal:
	add	$'0', %edx
	dec	%rdi
	mov	%dl, (%rdi)
	shr	$4, %rax
	jnz	.Ltlac_digit		# no leading zeros, but at least one digit
	movb	$'x', -1(%rdi)		# byte by byte: %rdi has any alignment
	movb	$'0', -2(%rdi)
	movb	$' ', -3(%rdi)
	movb	$'p', -4(%rdi)
	movb	$'e', -5(%rdi)
	movb	$'t', -6(%rdi)
	movb	$'s', -7(%rdi)
	lea	-7(%rdi), %r8
	lea	32(%rsp), %r9
	sub	%r8, %r9		# the length of the line, at most 24
.Ltlac_write:
	mov	$1, %eax		# write
	mov	$2, %edi		# standard error
	mov	%r8, %rsi
	mov	%r9, %rdx
	syscall
	cmp	$-4, %rax		# EINTR: a signal came before anything was written
	je	.Ltlac_write
	cmp	$-11, %rax		# EAGAIN: non-blocking and full
	je	.Ltlac_wait
	test	%rax, %rax
	jle	.Ltlac_done		# another error: drop the step
	add	%rax, %r8		# a short write: go on with the rest
	sub	%rax, %r9
	jnz	.Ltlac_write
	jmp	.Ltlac_done
.Ltlac_wait:
	movl	$2, (%rsp)		# struct pollfd at the bottom, which the line never
	movl	$4, 4(%rsp)		# reaches: fd 2, events POLLOUT, revents 0
	mov	$7, %eax		# poll
	mov	%rsp, %rdi
	mov	$1, %esi
	mov	$-1, %edx		# no time limit
	syscall
	cmp	$-4, %rax		# EINTR
	je	.Ltlac_wait
	test	%rax, %rax
	jg	.Ltlac_write		# ready (or an error that the write will report)
.Ltlac_done:
	add	$32, %rsp
	pop	%r11
	pop	%r9
	pop	%r8
	pop	%rdi
	pop	%rsi
	pop	%rdx
	pop	%rcx
	pop	%rax
	popfq
	ret	$128			# pop the return address, then give back the red zone
