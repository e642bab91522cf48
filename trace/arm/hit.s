
@ trace/arm/hit.s: the hit form of DEBUG_CODE for 32-bit ARM, for coverage alone: each
@ trace point sets the lowest byte of its counter to 1 (doc/counting.md), the same
@ record as the count form (trace/arm/count.s, which this file brings in, with its exit
@ hook on svc and swi). Included first, like count.s. ARM state, 28 bytes; Thumb state,
@ 20:
@     push  {r0, r1}            8 bytes below sp, taken back at the end
@     movw  r0, #:lower16:(counter - pc)
@     movt  r0, #:upper16:(counter - pc)
@     add   r0, pc(, r0)
@     mov   r1, #1
@     strb  r1, [r0]
@     pop   {r0, r1}
@ A store of the same byte from any number of threads loses nothing. It keeps every
@ register, the flags and sp, as the count form does.
	.include "trace/arm/count.s"

	.purgem	DEBUG_CODE
	.macro	DEBUG_CODE
	.if	\@ - 1 != .Ltlac_skip_n	@ not right after tlac_skip_next
	tlac_point 1
	.endif
	.endm
