
# trace/riscv64/macro.s: DEBUG_CODE, the trace point that tlac writes after every
# instruction line, for RISC-V 64 Linux (RV64GC). It goes to as ahead of the program (or
# is included at its top), since GNU as wants a macro defined before its first use.
#
# A trace point parks ra on the stack, calls .Ltlac_step (trace/riscv64/step.s, included
# at the end of the file), which does all the saving and restoring, and takes ra back.
# There is no red zone, so sp moves first, by 16 to keep it aligned.
#
# The instructions are mnemonics on purpose: they follow the state the program has set
# at each trace point. With compression on, the four stack instructions are 2 bytes each;
# with linker relaxation on, the linker turns the call (auipc + jalr) into one jal. The
# trace point is then 12 bytes, and at most 24 (.option norvc with .option norelax). The
# size is not fixed, so .Ltlac_step reads back the bytes of its caller to find the trace
# point's first byte: nothing here has to know the state.
#
# It defines no label, so the program's numeric labels (1b, 1f) keep their meaning.
	.macro	DEBUG_CODE
	addi	sp, sp, -16
	sd	ra, 0(sp)
	call	.Ltlac_step
	ld	ra, 0(sp)
	addi	sp, sp, 16
	.endm
