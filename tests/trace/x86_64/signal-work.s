# tests/trace/x86_64/signal-work.s: the traced part of signals.c. signal_work(n) runs n rounds
# that keep values in %rax, %rdx and the red zone across trace points and counts the rounds in
# which any of them changed. The red zone's top and bottom hold values that no register holds
# for long, so that a register saved into either by mistake shows.
	.text
	.globl	signal_work
	.type	signal_work, @function
signal_work:
	mov	%rdi, %rcx
	xor	%r8d, %r8d			# the rounds that saw a change
	movabs	$0x0123456789abcdef, %rax
	mov	%rax, %rdx
	not	%rdx
	movabs	$0x5a5a5a5a5a5a5a5a, %r10
	xor	%rax, %r10
	mov	%r10, -8(%rsp)			# the top of the red zone
	movabs	$0x3c3c3c3c3c3c3c3c, %r10
	xor	%rax, %r10
	mov	%r10, -128(%rsp)		# its bottom
1:
	lea	(%rax,%rdx), %r9		# -1 while both held
	inc	%r9				# so 0
	mov	-8(%rsp), %r10
	xor	%rax, %r10
	movabs	$0x5a5a5a5a5a5a5a5a, %r11
	xor	%r11, %r10			# 0 while it held
	or	%r10, %r9
	mov	-128(%rsp), %r10
	xor	%rax, %r10
	movabs	$0x3c3c3c3c3c3c3c3c, %r11
	xor	%r11, %r10
	or	%r10, %r9
	neg	%r9				# CF set when anything changed
	adc	$0, %r8
	dec	%rcx
	jnz	1b
	mov	%r8, %rax
	ret
	.section .note.GNU-stack, "", @progbits
