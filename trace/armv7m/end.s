
@ trace/armv7m/end.s: given to as after the last input traced with count.s or hit.s: the
@ table entry of this object's cells and the routine that its trace points call, the same
@ as ARMv6-M's (ARMv7-M runs that code as it is).
	.include "trace/armv6m/end.s"
