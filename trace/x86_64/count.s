
# trace/x86_64/count.s: the count form of DEBUG_CODE for x86-64 Linux, AT&T or Intel syntax.
# Given to as ahead of the program (or by --prelude '.include "trace/x86_64/count.s"'); no
# include line at the end. Link trace/count_runtime.c once into the program: it writes the
# counts file when the program ends.
#
# A trace point adds one to a 64-bit counter of its own, 33 bytes, 7 instructions:
#     lea  -128(%rsp), %rsp         over the red zone, which lea does without a flag
#     push %rax                     136 bytes below the program's %rsp
#     mov  counter(%rip), %rax
#     lea  1(%rax), %rax            lea adds without touching a flag
#     mov  %rax, counter(%rip)
#     pop  %rax
#     lea  128(%rsp), %rsp
# so every register, every flag (AC and DF too), the stack and the red zone stay as they
# were. A signal may land between any two of them: Linux writes its frame below the red zone
# of the %rsp of the moment, always below anything saved here. Every access is aligned while
# %rsp is a multiple of 8, so a program that sets AC does not fault in a trace point.
#
# The increment is not atomic: two threads that run the same trace point at the same time
# may lose a count (doc/counting.md gives the loss measured). Assembled with
# --defsym TLAC_ATOMIC=1 (gcc: -Wa,--defsym,TLAC_ATOMIC=1), a trace point adds with lock incq
# instead, 9 instructions, 30 bytes, which loses nothing and costs 3.6 times as much:
#     lea  -128(%rsp), %rsp         push %rax
#     lahf                          seto %al                  the flags that incq changes
#     lock incq counter(%rip)
#     add  $0x7f, %al               sahf                      OF from %al, then the rest
#     pop  %rax                     lea  128(%rsp), %rsp
#
# The instructions are written as data so that one macro serves both syntaxes; the first one
# starts with its REX prefix written as a mnemonic, so that as -g starts a line-table row at
# the trace point and charges it to its line marker's line. It must run in 64-bit code: after
# .code32 or .code16, as stops at rex.W ("only supported in 64-bit mode").
# Each expansion records itself in the section tlac_counts (doc/counting.md): its address,
# then its counter. "?" keeps the record in the COMDAT group of the code around it.
# Labels are .L locals numbered by \@, so the program's 1b / 1f keep their meaning.
	.macro	DEBUG_CODE
.Ltlac_point\@:
	rex.W
	.byte	0x8d, 0x64, 0x24, 0x80			# lea -128(%rsp), %rsp
	push	%rax
	.ifdef	TLAC_ATOMIC
	lahf
	.byte	0x0f, 0x90, 0xc0			# seto %al
	.byte	0xf0, 0x48, 0xff, 0x05			# lock incq counter(%rip)
	.long	.Ltlac_counter\@ - . - 4
	.byte	0x04, 0x7f				# add $0x7f, %al: OF if %al was 1
	sahf
	.else
	.byte	0x48, 0x8b, 0x05			# mov counter(%rip), %rax
	.long	.Ltlac_counter\@ - . - 4
	.byte	0x48, 0x8d, 0x40, 0x01			# lea 1(%rax), %rax
	.byte	0x48, 0x89, 0x05			# mov %rax, counter(%rip)
	.long	.Ltlac_counter\@ - . - 4
	.endif
	pop	%rax
	.byte	0x48, 0x8d, 0xa4, 0x24			# lea 128(%rsp), %rsp
	.long	128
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
