# tests/trace/x86_64/count-syscalls.s: system calls through the count kit's exit hook, which
# must let every call but exit pass as it was: the flags, and every register but %rcx and
# %r11 (which the syscall instruction itself overwrites), come back as the kernel leaves
# them. On raw system calls; writes "ok\n", then exits by exit (60) with 0 when every check
# held, else with the failed checks' bits.
	.text
	.globl	_start
_start:
	xor	%ebp, %ebp		# the failed checks
	mov	$0x1111, %ebx
	mov	$0x5555, %r12d
	mov	$0x8d5, %r13d		# CF PF AF ZF SF OF
	push	%r13
	popfq
	mov	$39, %eax		# getpid: no argument
	syscall
	pushfq
	pop	%r14
	and	$0x8d5, %r14d
	cmp	%r13, %r14
	je	1f
	or	$1, %ebp		# the flags changed
1:
	cmp	$0x1111, %ebx
	jne	2f
	cmp	$0x5555, %r12d
	je	3f
2:
	or	$2, %ebp		# a register changed
3:
	test	%eax, %eax
	jg	4f
	or	$4, %ebp		# no process ID
4:
	push	$0
	popfq				# no flag set
	mov	$1, %eax		# write(1, "ok\n", 3)
	mov	$1, %edi
	lea	ok(%rip), %rsi
	mov	$3, %edx
	syscall
	pushfq
	pop	%r14
	and	$0x8d5, %r14d
	jz	5f
	or	$8, %ebp
5:
	cmp	$3, %rax
	je	6f
	or	$16, %ebp		# the write did not write 3 bytes
6:
	lea	ok(%rip), %r15
	cmp	%r15, %rsi
	je	7f
	or	$32, %ebp		# an argument register changed
7:
	mov	%ebp, %edi		# exit block
	mov	$60, %eax		# exit block
	syscall				# exit block

	.section .rodata
ok:
	.ascii	"ok\n"
	.section .note.GNU-stack, "", @progbits
