
# trace/x86_64/far.s: the far forms that the three forms of the kit share (macro.s, count.s
# and hit.s bring it in as "trace/x86_64/far.s", found from the working directory or -I).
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
