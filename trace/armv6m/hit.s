
@ trace/armv6m/hit.s: the hit form of DEBUG_CODE for firmware on ARMv6-M and ARMv8-M
@ baseline: each trace point sets a 1-byte cell of its own to 1, with the 8-byte trace
@ point, the cells, the map and the far branches of count.s, which this file brings in.
@ One store: no interrupt or core can lose it.
	.include "trace/armv6m/count.s"

	.set	.Ltlac_form, 1
