
# trace/x86_64/macro.s: DEBUG_CODE, the macro that tlac writes after every instruction line,
# for x86-64 Linux in AT&T or Intel syntax.
#
# GNU as wants a macro defined before its first use, so this file goes to as ahead of the
# program (or is pulled in by an .include on the program's first line); the routine it
# calls, .Ltlac_step, comes in through the include line at the end (step.s).
#
# A trace point is 10 bytes, kept that short so that short branches stay in range:
#     lea  -128(%rsp), %rsp     48 8d 64 24 80   step over the red zone; changes no flag
#     call .Ltlac_step          e8 rel32         writes the return address below it
# The routine saves and restores everything else and returns with "ret $128", which puts
# %rsp back where it was. It finds this trace point's address as its return address - 10.
#
# The instructions are written as data so that one macro serves both syntaxes: AT&T
# mnemonics would not assemble after .intel_syntax, and the bytes mean the same in both.
# Only the REX prefix of the lea is written as a mnemonic, rex.W, which both syntaxes read:
# as -g starts a line-table row at an instruction, never at data, so this is what charges
# the trace point to its own line (its line marker's) and not to the line before it.
# The macro defines no label, so the program's 1b / 1f keep pointing where they did.
# It must run in 64-bit code: in a .code32 or .code16 part these bytes decode differently,
# and there as stops at rex.W ("only supported in 64-bit mode") instead.
	.macro	DEBUG_CODE
	rex.W
	.byte	0x8d, 0x64, 0x24, 0x80
	.byte	0xe8
	.long	.Ltlac_step - . - 4
	.endm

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
