
@ trace/armv6m/hit.s: the hit form of DEBUG_CODE for firmware on ARMv6-M and ARMv8-M
@ baseline: each trace point sets a 1-byte cell of its own to 1 (22 or 24 bytes: push
@ {r0, r1}; adr r0, words; ldr r1, [r0, #4]; ldr r0, [r0]; strb r1, [r0]; pop {r0, r1};
@ b past; the words), with the cells, the map and the far branches of count.s, which this
@ file brings in. One store: no interrupt or core can lose it.
	.include "trace/armv6m/count.s"

	.set	.Ltlac_form, 1
