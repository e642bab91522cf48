@ trace/arm/macro.s: DEBUG_CODE, the trace point that tlac writes after every instruction
@ line, for 32-bit ARM Linux (EABI), in ARM and Thumb-2 state, unified and divided syntax.
@ It goes to as ahead of the program (or is included at its top), since GNU as wants a
@ macro defined before its first use.
@
@ A trace point is two instructions, so that literal pools, cbz/cbnz and short branches
@ stay in range: it parks lr below sp and calls .Ltlac_step_arm or .Ltlac_step_thumb
@ (trace/arm/step.s, included at the end of the file), which does all the saving and
@ restoring, takes lr back and returns past the trace point. ARM state: 8 bytes; Thumb
@ state: 6 bytes.
@
@ as has no symbol for the current instruction set, so each trace point probes it: one
@ .inst in a scratch section is 2 bytes in Thumb state and 4 in ARM state. The section
@ is SHF_EXCLUDE ("e"), so the linker drops it. The probe's marks are .set, not labels,
@ so that a pending .thumb_func still goes to the program's next label.
@
@ The instructions are written as encodings, which read the same in unified and divided
@ syntax and cannot be taken over by a macro of the program's named push, str or bl. The
@ call gets its relocation from .reloc; ARM relocations are REL, so the addend sits in
@ the encoding: -8 in ARM state, -4 in Thumb state, the offset of pc from the branch.
@ Use tlac --it-blocks on Thumb code: a trace point cannot go inside an IT block.
	.macro	DEBUG_CODE
	.pushsection .tlac.probe, "e"
	.set	.Ltlac_probe_a\@, .
	.inst	0
	.set	.Ltlac_probe_b\@, .
	.popsection
	.if	.Ltlac_probe_b\@ - .Ltlac_probe_a\@ == 2
	.inst.n	0xb500			@ push {lr}
	.reloc	., R_ARM_THM_CALL, .Ltlac_step_thumb
	.inst.w	0xf7fffffe		@ bl .Ltlac_step_thumb
	.else
	.inst	0xe52de004		@ str lr, [sp, #-4]!
	.reloc	., R_ARM_CALL, .Ltlac_step_arm
	.inst	0xebfffffe		@ bl .Ltlac_step_arm
	.endif
	.endm
