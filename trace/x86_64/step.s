# trace/x86_64/step.s: the routine behind DEBUG_CODE (macro.s), for x86-64 Linux.
# It writes "step 0x<address>\n" to standard error in one write system call, where the
# address is that of the trace point that called it, and changes no register, no flag
# and nothing on the stack above the 128-byte red zone that the macro stepped over.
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
	push	%r11			# clobbered by syscall
	sub	$32, %rsp		# the line: "step 0x" + up to 16 digits + "\n"
	mov	88(%rsp), %rax		# the return address: 32 + 7 * 8 above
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
	sub	$7, %rdi
	movl	$0x70657473, (%rdi)	# "step"
	movw	$0x3020, 4(%rdi)	# " 0"
	movb	$'x', 6(%rdi)
	mov	%rdi, %rsi
	lea	32(%rsp), %rdx
	sub	%rdi, %rdx		# the length of the line
.Ltlac_write:
	mov	$1, %eax		# write
	mov	$2, %edi		# standard error
	syscall
	cmp	$-4, %rax		# EINTR: a signal came before anything was written
	je	.Ltlac_write
	add	$32, %rsp
	pop	%r11
	pop	%rdi
	pop	%rsi
	pop	%rdx
	pop	%rcx
	pop	%rax
	popfq
	ret	$128			# pop the return address, then give back the red zone
