
@ trace/armv7m/hit.s: the hit form of DEBUG_CODE for firmware on ARMv7-M and ARMv8-M
@ mainline: each trace point sets a 1-byte cell of its own to 1, with the cells and their
@ map as in count.s (which this file brings in). Thumb state, 18 bytes:
@     push  {r0, r1}
@     movw  r0, #:lower16:cell
@     movt  r0, #:upper16:cell
@     mov.w r1, #1
@     strb  r1, [r0]
@     pop   {r0, r1}
@ A store of the same byte loses nothing, whatever interrupts or cores do.
	.include "trace/armv7m/count.s"

	.set	.Ltlac_form, 1		@ DEBUG_CODE sets its byte
