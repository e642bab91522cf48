# trace/riscv32/hit.s: the hit form of DEBUG_CODE for RV32 firmware: each trace point sets a
# 1-byte cell of its own to 1 (li t1, 1; sb t1, %lo(cell)(t0), between the same saves as
# count.s, which this file brings in). A store of the same byte loses nothing.
	.include "trace/riscv32/count.s"
	.set	.Ltlac_form, 1
