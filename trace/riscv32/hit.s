# trace/riscv32/hit.s: the hit form of DEBUG_CODE for RV32 firmware: each trace point sets a
# 1-byte cell of its own to 1 (the routine of end.s stores it), with the trace point, cells
# and map of count.s, which this file brings in. A store of the same byte loses nothing.
	.include "trace/riscv32/count.s"
	.set	.Ltlac_form, 1
