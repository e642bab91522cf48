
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
# then its counter. "?" keeps the record in the COMDAT group of the code around it. The
# address is its distance from the record plus 0x6000000000000000 (top bits 01, which no
# address has): a link-time constant, where an absolute address would cost a PIE or a shared
# library a dynamic relocation of 24 bytes a record; the runtime turns it into the address.
# Labels are .L locals numbered by \@, so the program's 1b / 1f keep their meaning.

# The form of this object's counts, for tlac-report: "c" counts, "h" hits (a
# byte per object; its section is not loaded).
	.pushsection .debug_tlac_form, "", @progbits
	.ascii	"c"
	.popsection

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
	.quad	.Ltlac_point\@ - . + 0x6000000000000000	# where, from here: no dynamic relocation
.Ltlac_counter\@:
	.quad	0
	.popsection
	.endm

# Where no instruction can read the status flags before they are written again (tlac
# --flags-dead DEBUG_CODE_FLAGS_DEAD works that out), one instruction adds to the counter, 8
# bytes: addq $1, counter(%rip) (lock addq with TLAC_ATOMIC, 9 bytes). It keeps every
# register, the stack and the red zone, and changes only the status flags.
	.macro	DEBUG_CODE_FLAGS_DEAD
.Ltlac_point\@:
	.ifdef	TLAC_ATOMIC
	lock
	.endif
	rex.W
	.byte	0x83, 0x05				# addq $1, counter(%rip)
	.long	.Ltlac_counter\@ - . - 5
	.byte	1
	.pushsection tlac_counts, "aw?", @progbits
	.balign	8
	.quad	.Ltlac_point\@ - . + 0x6000000000000000	# where, from here: no dynamic relocation
.Ltlac_counter\@:
	.quad	0
	.popsection
	.endm
	.include "trace/x86_64/exit.s"

	.include "trace/x86_64/far.s"
