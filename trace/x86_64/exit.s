
# trace/x86_64/exit.s: the exit hook of the count and hit forms, which bring it in as
# "trace/x86_64/exit.s" (as finds it from the working directory or an -I folder).
# A program without the C library runs no .fini_array, so the counts leave through this
# macro on the syscall instruction: when %eax is exit (60) or exit_group (231), as the
# kernel reads it, it calls tlac_counts_dump first, then makes the call. Every other system
# call passes as it was. It tests %eax with lea and jrcxz, which change no flag, in %rcx,
# which the syscall instruction overwrites anyway; on the way to the dump it steps over the
# red zone, saves the flags and the argument registers, clears DF and AC as C code expects,
# and aligns the stack. The real instruction is written as data: a macro cannot use its
# own name. The x32 numbers (bit 30 set) and int $0x80 are not hooked.
# The reference below makes a link without trace/count_runtime.c fail with "undefined reference
# to `tlac_counts_dump'" even where no syscall is hooked, rather than count for nothing. Its
# section is not loaded.
	.pushsection .tlac_runtime, "", @progbits
	.quad	tlac_counts_dump
	.popsection
	.macro	syscall
	rex
	.byte	0x8d, 0x48, 0xc4			# lea -60(%rax), %ecx
	jrcxz	.Ltlac_exit\@
	.byte	0x8d, 0x88				# lea -231(%rax), %ecx
	.long	-231
	jrcxz	.Ltlac_exit\@
.Ltlac_syscall\@:
	.byte	0x0f, 0x05				# syscall
	jmp	.Ltlac_syscall_done\@
.Ltlac_exit\@:
	.byte	0x48, 0x8d, 0x64, 0x24, 0x80		# lea -128(%rsp), %rsp
	pushfq
	pushfq
	.byte	0x81, 0x24, 0x24			# andl $~0x40400, (%rsp): AC and DF
	.long	~0x40400
	popfq
	push	%rax
	push	%rdx
	push	%rsi
	push	%rdi
	push	%r8
	push	%r9
	push	%r10
	push	%rbx
	.byte	0x48, 0x89, 0xe3			# mov %rsp, %rbx
	.byte	0x48, 0x83, 0xe4, 0xf0			# and $-16, %rsp
	call	tlac_counts_dump
	.byte	0x48, 0x89, 0xdc			# mov %rbx, %rsp
	pop	%rbx
	pop	%r10
	pop	%r9
	pop	%r8
	pop	%rdi
	pop	%rsi
	pop	%rdx
	pop	%rax
	popfq
	.byte	0x48, 0x8d, 0xa4, 0x24			# lea 128(%rsp), %rsp
	.long	128
	jmp	.Ltlac_syscall\@
.Ltlac_syscall_done\@:
	.endm
