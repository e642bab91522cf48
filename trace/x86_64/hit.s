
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
# Each expansion records itself in the section tlac_counts (doc/counting.md) as count.s does,
# its address as its distance from the record.

# The form of this object's counts, for tlac-report: "c" counts, "h" hits (a
# byte per object; its section is not loaded).
	.pushsection .debug_tlac_form, "", @progbits
	.ascii	"h"
	.popsection

	.macro	DEBUG_CODE
.Ltlac_point\@:
	rex
	.byte	0xc6, 0x05				# movb $1, counter(%rip)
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
