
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

	.include "trace/x86_64/far.s"
