
@ trace/arm/hit.s: the hit form of DEBUG_CODE for 32-bit ARM, for coverage alone: each
@ trace point sets the lowest byte of its counter to 1 (doc/counting.md), the same
@ record as the count form (trace/arm/count.s, which this file brings in, with its exit
@ hook on svc and swi). Included first, like count.s. Thumb state, 20 bytes; ARM state,
@ 32 (the address built as count.s builds it there):
@     push  {r0, r1}            8 bytes below sp, taken back at the end
@     movw  r0, #:lower16:(counter - pc)
@     movt  r0, #:upper16:(counter - pc)
@     add   r0, pc
@     mov   r1, #1
@     strb  r1, [r0]
@     pop   {r0, r1}
@ A store of the same byte from any number of threads loses nothing. It keeps every
@ register, the flags and sp, as the count form does.
	.set	.Ltlac_hit_kit, 1	@ count.s marks the object as hits
	.include "trace/arm/count.s"

	.set	.Ltlac_form, 1		@ DEBUG_CODE sets its byte
