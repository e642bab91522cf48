
@ trace/armv7m/hit.s: the hit form of DEBUG_CODE for firmware on ARMv7-M and ARMv8-M
@ mainline: each trace point sets a 1-byte cell of its own to 1, with the 8-byte trace
@ point, the cells and their map as in count.s (which this file brings in). A store of the
@ same byte loses nothing, whatever interrupts or cores do.
	.include "trace/armv7m/count.s"

	.set	.Ltlac_form, 1		@ DEBUG_CODE sets its byte
