# tests/trace/x86_64/ac.s: a program that runs with the AC flag set, on raw system calls, so
# that every unaligned access faults (SIGBUS); a trace point must make none. Exits with 0,
# or with 1 when AC did not hold across the trace points. Called with any argument, it
# makes an unaligned load with AC set instead, to show that this machine checks alignment.
# Traced after every line, it takes 30 steps.
	.text
	.globl	_start
_start:
	pushfq
	orl	$0x40000, (%rsp)	# AC
	popfq
	cmpq	$1, (%rsp)		# argc
	je	1f
	mov	1(%rsp), %rax		# the probe: unaligned, so SIGBUS
1:
	mov	$5, %ecx
	xor	%eax, %eax
2:
	add	%ecx, %eax
	dec	%ecx
	jnz	2b
	pushfq
	pop	%rdx			# the flags, to see that AC held
	pushfq
	andl	$~0x40000, (%rsp)	# clear AC again before leaving
	popfq
	shr	$18, %edx
	and	$1, %edx
	xor	$1, %edx		# 0 when AC held
	cmp	$15, %eax
	setne	%al
	movzbl	%al, %edi
	or	%edx, %edi
	mov	$60, %eax
	syscall
	.section .note.GNU-stack, "", @progbits
