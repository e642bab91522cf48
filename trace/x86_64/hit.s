
# trace/x86_64/hit.s: the hit form of DEBUG_CODE for x86-64 Linux, AT&T or Intel syntax, for
# coverage alone. Given to as ahead of the program (or by --prelude '.include
# "trace/x86_64/hit.s"'); no include line at the end. Link trace/count_runtime.c once into the
# program: it writes the counts file when the program ends.
#
# A trace point is one instruction, 8 bytes:
#     rex movb $1, counter(%rip)    the lowest byte of its counter (little-endian)
# It reads nothing and touches no register, no flag and no stack: the cheapest mark there
# is. The empty REX prefix changes nothing; written as a mnemonic, it makes as -g start a
# line-table row at the trace point, so that it is charged to its line marker's line, while
# the rest is data so that one macro serves both syntaxes. It must run in 64-bit code: after
# .code32 or .code16, as stops at rex ("only supported in 64-bit mode"). Threads lose
# nothing: every store writes the same 1.
# Each expansion records itself in the section tlac_counts (doc/counting.md) as count.s does.
	.macro	DEBUG_CODE
.Ltlac_point\@:
	rex
	.byte	0xc6, 0x05				# movb $1, counter(%rip)
	.long	.Ltlac_counter\@ - . - 5
	.byte	1
	.pushsection tlac_counts, "aw?", @progbits
	.balign	8
	.quad	.Ltlac_point\@
.Ltlac_counter\@:
	.quad	0
	.popsection
	.endm

# --- exit hook: the same text in count.s and hit.s (tests/trace/x86_64 checks that) ---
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
# --- end of the exit hook ---

# ---- The part from here to the end mark is the same in macro.s, count.s and hit.s.
# jrcxz, jecxz, loop, loope (loopz) and loopne (loopnz) have a byte offset alone, which
# traced code soon outgrows. Macros of those names write the short form over a 2-byte jmp
# to a jmp of 4-byte offset, as bytes (the same in AT&T and Intel syntax); rcx and the
# flags change as the instruction alone changes them:
#	jrcxz	1f;  jmp 2f;  1: jmp label;  2:
# So the program may define no macro of these names. Where tlac --guard leaves code
# untraced (.Ltlac_untraced is 1 there), the instruction stays as written: that code must
# keep its size.
	.set	.Ltlac_untraced, 0
	.macro	tlac_define_short name, op, prefix
	.macro	\name label:vararg
	.if	.Ltlac_untraced
	.purgem	\name
	\name	\label
	tlac_define_short \name, \op, \prefix
	.else
	.ifnb	\prefix
	.byte	\prefix			# addr32: ecx, not rcx
	.endif
	.byte	\op, 2			# the short form: to the far jmp
	.byte	0xeb, 5			# jmp over it
	.byte	0xe9			# jmp label
	.long	(\label) - . - 4
	.endif
	.endm
	.endm
	tlac_define_short jrcxz, 0xe3
	tlac_define_short jecxz, 0xe3, 0x67
	tlac_define_short loop, 0xe2
	tlac_define_short loope, 0xe1
	tlac_define_short loopz, 0xe1
	tlac_define_short loopne, 0xe0
	tlac_define_short loopnz, 0xe0
# ---- End of the part that macro.s, count.s and hit.s share.
