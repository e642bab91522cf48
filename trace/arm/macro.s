
@ trace/arm/macro.s: DEBUG_CODE, the trace point that tlac writes after (or, with
@ --before, before) every instruction line, for 32-bit ARM Linux (EABI), in ARM and
@ Thumb-2 state, unified and divided syntax. count.s and hit.s build on this file.
@ It goes to as ahead of the program (or is included at its top), since GNU as wants a
@ macro defined before its first use.
@
@ The first line of this file is empty on purpose: as 2.40, including this file from the
@ first line of a program of more than 32 KiB, was seen to read the first line of the
@ file wrongly ("junk at end of line, first unrecognized character is `@'") at some
@ program sizes; an empty first line is read harmlessly.
@
@ A trace point is two instructions, so that literal pools and short branches stay in
@ range: it parks lr below sp and calls .Ltlac_step_arm or .Ltlac_step_thumb
@ (trace/arm/step.s, included at the end of the file), which does all the saving and
@ restoring, takes lr back and returns past the trace point. ARM state: 8 bytes; Thumb
@ state: 6 bytes.
@
@ as has no symbol for the current instruction set, so each trace point probes it: one
@ .inst in a scratch section is 2 bytes in Thumb state and 4 in ARM state. The section
@ is SHF_EXCLUDE ("e"), so the linker drops it. The probe's marks are .set, not labels,
@ so that a pending .thumb_func still goes to the program's next label. as -g gives a
@ line its row of the line table at the first instruction of that line, in whatever
@ section: so every macro here that probes first emits an instruction that reads the
@ same in either state and syntax (push {lr} here), and the line's row stays with the
@ program's code (with --line-markers, addr2line names the traced line).
@
@ The call is written as an encoding, which cannot be taken over by a macro of the
@ program's named bl (a macro named push would take the push). It gets its relocation
@ from .reloc; ARM relocations are REL, so the addend sits in the encoding: -8 in ARM
@ state, -4 in Thumb state, the offset of pc from the branch.
@ Use tlac --it-blocks on Thumb code: a trace point cannot go inside an IT block.
@
@ The code that trace points move apart is what breaks: instructions of short reach and
@ branch tables that must follow their branch. The macros after DEBUG_CODE take over the
@ instructions concerned (GNU as macro names ignore case, so CBZ and Cbz are theirs too):
@   cbz, cbnz      the opposite test over a wide branch (same flags)
@   adr            in ARM state adrl, which reaches further
@   tbb, tbh,      no trace point between them and their table (bytes, branches or
@   addls pc, ..., words), nor between the entries of a table of b
@   ldrls pc, ..., b
@   ldr, vldr,     a load through the label's address, which reaches anywhere
@   vldr.32, vldr.64
@   add            with tlac --before only: pc-relative anchors keep their value
@ A program that defines a macro of one of these names stops the assembly ("Macro `b'
@ was already defined", or the program's own definition fails). Each is described
@ where it is defined.
	.set	.Ltlac_skip_n, -2

	.macro	DEBUG_CODE
	.if	\@ - 1 != .Ltlac_skip_n	@ not right after tlac_skip_next
	tlac_point
	.endif
	.endm

@ tlac_point: the trace point of the form .Ltlac_form names: the step form (-1), the
@ count form (0, set by count.s) or the hit form (1, hit.s). It leaves its size in
@ .Ltlac_point_size and the number of its last macro expansion in .Ltlac_point_n.
	.set	.Ltlac_form, -1
	.macro	tlac_point
	.set	.Ltlac_table, 0
	.set	.Ltlac_point_at, .
	.if	.Ltlac_form < 0
	push	{lr}			@ the same text in either state and syntax
	tlac_state
	.if	.Ltlac_thumb
	.set	.Ltlac_thumb_used, 1
	.reloc	., R_ARM_THM_CALL, .Ltlac_step_thumb
	.inst.w	0xf7fffffe		@ bl .Ltlac_step_thumb
	.else
	.set	.Ltlac_arm_used, 1	@ step.s then brings the ARM body
	.reloc	., R_ARM_CALL, .Ltlac_step_arm
	.inst	0xebfffffe		@ bl .Ltlac_step_arm
	.endif
	.else
	tlac_counter .Ltlac_form
	.endif
	.set	.Ltlac_point_size, . - .Ltlac_point_at
	tlac_point_done
	.endm
	.macro	tlac_point_done
	.set	.Ltlac_point_n, \@
	.endm
	.set	.Ltlac_point_n, -3

@ With tlac --before (the count and hit forms, or the step form with the symbol
@ TLAC_BEFORE defined: as --defsym TLAC_BEFORE=1), a trace point comes between an
@ instruction and the labels of its line, and tables keep no trace point after their
@ branch (tlac_skip_after). gcc's PIC anchors (.LPICn: add rN, pc, with a constant
@ sym - (.LPICn + 4)) stay whole because tlac itself puts no trace point between a label
@ and an instruction that reads pc.
	.ifdef	TLAC_BEFORE
	.set	.Ltlac_before, 1
	.else
	.set	.Ltlac_before, 0
	.endif

@ The next macro expansion, if it is DEBUG_CODE (tlac writes it right after the
@ instruction line), emits nothing. A DEBUG_CODE further on, after other macros, is
@ kept; one after untraced label lines with instructions (tlac without --labels) is
@ dropped too, which loses that step. With tlac --before the DEBUG_CODE skipped is the
@ one before the next instruction (after a tbb/tbh or ldrls pc table, or after the last
@ b of an ARM table), which loses that instruction's steps.
	.macro	tlac_skip_next
	.set	.Ltlac_skip_n, \@
	.endm
	.set	.Ltlac_table, 0		@ from addls pc (1) or ldrls pc (2) to the next trace point

@ Sets .Ltlac_thumb to 1 in Thumb state and to 0 in ARM state (the probe of DEBUG_CODE).
	.macro	tlac_state
	.pushsection .tlac.probe, "e"
	.set	.Ltlac_state_a\@, .
	.inst	0
	.set	.Ltlac_state_b\@, .
	.popsection
	.set	.Ltlac_thumb, .Ltlac_state_b\@ - .Ltlac_state_a\@ == 2
	.endm

@ tlac_wrap NAME defines the macro NAME, which hands its operands to tlac_NAME;
@ tlac_real NAME, OPERANDS assembles the instruction NAME itself: it removes the macro
@ for that one line and defines it again.
@ Where tlac --guard leaves code untraced (.Ltlac_untraced is 1 there), each lets its
@ instruction through: that code must keep its size.
	.set	.Ltlac_untraced, 0
	.macro	tlac_wrap name
	.macro	\name args:vararg
	.if	.Ltlac_untraced
	tlac_real \name, \args
	.else
	tlac_\name \args
	.endif
	.endm
	.endm
	.macro	tlac_real name, args:vararg
	.purgem	\name
	\name	\args
	tlac_wrap \name
	.endm

@ cbz/cbnz reach 126 bytes forward, which a few trace points exceed, and as cannot
@ relax them. Each becomes the opposite test, which skips the next 4 bytes, and a b.w
@ to the label; neither sets flags. Other register spellings (.req names) get the
@ instruction as written. ARM state has no cbz: it stops the assembly either way.
	.macro	tlac_cbz rn, label
	tlac_cb_over 0xb900, cbz, \rn, \label
	.endm
	.macro	tlac_cbnz rn, label
	tlac_cb_over 0xb100, cbnz, \rn, \label
	.endm
	.macro	tlac_cb_over opposite, name, rn, label
	.set	.Ltlac_rn\@, -1
	.irp	reg, 0, 1, 2, 3, 4, 5, 6, 7
	.ifc	\rn, r\reg
	.set	.Ltlac_rn\@, \reg
	.endif
	.ifc	\rn, R\reg
	.set	.Ltlac_rn\@, \reg
	.endif
	.endr
	.if	.Ltlac_rn\@ >= 0		@ no probe first: in ARM state .inst.n fails as cbz would
	.inst.n	\opposite | (1 << 3) | .Ltlac_rn\@	@ offset 2: past the b.w
	tlac_b_w \label
	.else
	tlac_real \name, \rn, \label
	.endif
	.endm

@ In Thumb state, sets .Ltlac_divided to 1 in divided syntax and to 0 in unified syntax
@ (in ARM state, to 0): sub r0, r0, #1 is 32 bits wide in unified syntax (sub.w, since
@ it sets no flags) and 16 bits in divided syntax (the flag-setting sub). Thumb code
@ that wants unified syntax switches with tlac_unified and back with tlac_syntax_back;
@ ARM state is left in its syntax (the two read the same for what the kit writes).
	.macro	tlac_syntax
	.pushsection .tlac.probe, "e"
	.set	.Ltlac_syntax_a\@, .
	sub	r0, r0, #1
	.set	.Ltlac_syntax_b\@, .
	.popsection
	.set	.Ltlac_divided, .Ltlac_syntax_b\@ - .Ltlac_syntax_a\@ == 2
	.endm
	.macro	tlac_unified
	tlac_syntax
	.if	.Ltlac_divided
	.syntax	unified
	.endif
	.endm
	.macro	tlac_syntax_back
	.if	.Ltlac_divided
	.syntax	divided
	.endif
	.endm

@ b.w LABEL in either syntax: divided syntax has no width suffix.
	.macro	tlac_b_w label
	tlac_unified
	b.w	\label
	tlac_syntax_back
	.endm

@ tbb/tbh [pc, rm] branch through the table that follows them.
	.macro	tlac_tbb args:vararg
	tlac_real tbb, \args
	tlac_skip_after
	.endm
	.macro	tlac_tbh args:vararg
	tlac_real tbh, \args
	tlac_skip_after
	.endm
@ With --before no trace point comes between a branch and a table of data: the next one
@ is the next instruction's.
	.macro	tlac_skip_after
	.if	!.Ltlac_before
	tlac_skip_next
	.endif
	.endm

@ An unconditional b: the entries of an ARM-state table after addls pc, pc, rm, lsl #2
@ (and the default branch after ldrls pc, ...) keep their places. A b elsewhere keeps
@ the trace point after it: with --before it is the next instruction's. bal is the same
@ instruction and not this macro.
	.macro	b args:vararg
	bal	\args
	.if	.Ltlac_table == 1	@ an entry: the next one, if any, follows at once
	tlac_skip_next
	.elseif	.Ltlac_table == 2	@ ldrls's default branch: then its words
	tlac_skip_after
	.endif
	.endm

@ addls pc, pc, rm, lsl #2 and ldrls pc, [pc, rm, lsl #2]: gcc's ARM-state switch, the
@ table (of b, or of .word) 8 bytes on. The trace point after it would run only when the
@ index is out of range, and it would move the table.
	.macro	tlac_addls rd, rn, rest:vararg
	tlac_real_3 addls, \rd, \rn, \rest
	tlac_skip_if_pc \rd, \rn, 1
	.endm
	.macro	tlac_ldrls rd, rn, rest:vararg
	tlac_far_reg \rd
	.ifb	\rest
	.if	.Ltlac_far
	tlac_ldr_cond ls, 9, \rd, \rn
	.else
	tlac_real ldrls, \rd, \rn
	.endif
	.else
	tlac_real_3 ldrls, \rd, \rn, \rest
	tlac_skip_if_pc \rd, \rn, 2
	.endif
	.endm
	.macro	tlac_real_3 name, a, b, rest:vararg
	.ifb	\rest
	tlac_real \name, \a, \b
	.else
	tlac_real \name, \a, \b, \rest
	.endif
	.endm
	.macro	tlac_skip_if_pc rd, rn, table
	.set	.Ltlac_pc\@, 0
	.irp	p, pc, PC, r15, R15
	.ifc	\rd, \p
	.set	.Ltlac_pc\@, .Ltlac_pc\@ | 1
	.endif
	.ifc	\rn, \p
	.set	.Ltlac_pc\@, .Ltlac_pc\@ | 2
	.endif
	.ifc	\rn, [\p
	.set	.Ltlac_pc\@, .Ltlac_pc\@ | 2
	.endif
	.endr
	.if	.Ltlac_pc\@ == 3
	.set	.Ltlac_table, \table
	tlac_skip_next
	.endif
	.endm

@ adr in ARM state reaches only offsets that are a rotated 8-bit constant, which trace
@ points between it and its label soon break; adrl (two instructions) reaches more. In
@ Thumb state as relaxes adr (unified syntax) or it was in range before (Thumb-1).
	.macro	tlac_adr reg, label
	tlac_state
	.if	.Ltlac_thumb
	.ifdef	TLAC_NEAR_LITERALS
	tlac_real adr, \reg, \label
	.else				@ adr.w reaches 4095 bytes: gcc -O0 code outgrows it
	tlac_unified
	tlac_address \reg, \label
	tlac_syntax_back
	.endif
	.else
	adrl	\reg, \label
	.endif
	.endm

@ Literal loads, ldr rN, label (+-4095 bytes, 1020 for 16-bit Thumb) and vldr sN/dN,
@ label (+-1020), out of reach once trace points grow a function: gcc puts its literal
@ pool after the function. Each becomes a load through the label's address, built
@ relative to pc (tlac_address), so that it reaches anywhere, in PIC code too. None of it
@ sets flags. Loads through a register ([...]), from =constant, into sp or pc, and
@ conditional forms pass as written.
@   ldr rN, label    ARM: ldr, add rN, pc, rN, b over the offset word, ldr rN, [rN]
@                    (20 bytes); Thumb: a dummy ldr (2 bytes), movw, movt, add rN, pc,
@                    ldr rN, [rN] (14 bytes, 18 for r8-r12 and lr)
@   vldr dN, label   the address into r0, vldr dN, [r0], with r0 pushed below sp (4
@                    bytes) and popped around them: 28 bytes (ARM), 18 (Thumb)
@ GNU as reads a macro argument that starts with = as a keyword argument ("Parameter
@ named `' does not exist"), except where the macro has one vararg parameter and no other:
@ so ldr and vldr are macros of that kind, and tell their operands apart here. For
@ Thumb-1 code (ARMv6-M: no movw), assemble with --defsym TLAC_NEAR_LITERALS=1: the
@ loads then stay as written (Thumb-2 always has movw; ARM state needs none).
@ tlac_kind OPERANDS sets .Ltlac_kind for the operand after the first comma: 1 for [...],
@ 2 for =..., 3 for anything else (a label), 0 for none. as has taken the blanks out.
	.macro	tlac_kind operands:vararg
	.set	.Ltlac_kind, -1		@ before the first comma
	.irpc	c, \operands
	.if	.Ltlac_kind == 0
	.set	.Ltlac_kind, 3
	.ifc	x\c, x[			@ x: a line ".ifc =" would be an assignment
	.set	.Ltlac_kind, 1
	.endif
	.ifc	x\c, x=
	.set	.Ltlac_kind, 2
	.endif
	.endif
	.if	.Ltlac_kind == -1
	.ifnc	x\c,x\c			@ only a comma: "x,,x," reads as "x" against ",x,"
	.set	.Ltlac_kind, 0
	.endif
	.endif
	.endr
	.endm
@ tlac_far_reg REG sets .Ltlac_far to 0 for sp and pc, which the far forms cannot load.
	.macro	tlac_far_reg reg
	.set	.Ltlac_far, 1
	.irp	no, sp, SP, pc, PC, r13, R13, r15, R15
	.ifc	\reg, \no
	.set	.Ltlac_far, 0
	.endif
	.endr
	.endm
@ tlac_address REG, LABEL: REG = the address of LABEL, pc-relative, flags untouched;
@ unified syntax, after tlac_state. Thumb state (Thumb-2): movw, movt, add REG, pc (10
@ bytes). ARM state: the offset is a word in the code, loaded and added to pc, with a
@ branch over it (16 bytes), so that ARMv4T to ARMv6 (no movw: nettle's ARM code says
@ .arch armv6) assemble too. addal and ldral: not the macros add and ldr.
	.macro	tlac_address reg, label
	.if	.Ltlac_thumb
	movw	\reg, #:lower16:((\label) - (.Ltlac_pc\@ + 4))
	movt	\reg, #:upper16:((\label) - (.Ltlac_pc\@ + 4))
	.set	.Ltlac_pc\@, .
	addal	\reg, pc
	.else
	ldral	\reg, [pc, #4]		@ the word 12 bytes on
	addal	\reg, pc, \reg		@ pc: the word's address
	bal	. + 8
	.word	(\label) - .
	.endif
	.endm
	.macro	tlac_ldr operands:vararg
	tlac_kind \operands
	.if	.Ltlac_kind == 3
	tlac_ldr_far \operands
	.else
	tlac_real ldr, \operands
	.endif
	.endm
	.macro	tlac_ldr_far rt, src:vararg
	tlac_far_reg \rt
	.if	.Ltlac_far
	ldral	\rt, [pc, #4]		@ first (see the line table above): in ARM state the
	tlac_state			@ offset 12 bytes on; in Thumb state a dummy load, the
	tlac_unified			@ same text, which movw overwrites
	.if	.Ltlac_thumb
	tlac_address \rt, \src
	.else
	addal	\rt, pc, \rt
	bal	. + 8
	.word	(\src) - .
	.endif
	ldral	\rt, [\rt]
	tlac_syntax_back
	.else
	tlac_real ldr, \rt, \src
	.endif
	.endm
@ A conditional literal load in ARM state (ldrne rN, .Lx: gcc -marm -O2 writes them) gets
@ the far form of ldr with the condition on each instruction but the branch over the
@ offset word: where the condition fails, nothing changes (20 bytes). The instructions are
@ encodings, since the macros take ldr<cond> and addls. In Thumb state it stays as written:
@ it is the one instruction of its IT block's slot.
	.irp	n, 0,1,2,3,4,5,6,7,8,9,10,11,12,14
	.set	.Ltlac_arm_r\n, \n
	.set	.Ltlac_arm_R\n, \n
	.endr
	.set	.Ltlac_arm_sb, 9
	.set	.Ltlac_arm_SB, 9
	.set	.Ltlac_arm_sl, 10
	.set	.Ltlac_arm_SL, 10
	.set	.Ltlac_arm_fp, 11
	.set	.Ltlac_arm_FP, 11
	.set	.Ltlac_arm_ip, 12
	.set	.Ltlac_arm_IP, 12
	.set	.Ltlac_arm_lr, 14
	.set	.Ltlac_arm_LR, 14
	.macro	tlac_ldr_cond cond, code, operands:vararg
	tlac_kind \operands
	tlac_state
	.if	.Ltlac_kind == 3 && .Ltlac_thumb == 0
	tlac_ldr_cond_far \cond, \code, \operands
	.else
	tlac_real ldr\cond, \operands
	.endif
	.endm
	.macro	tlac_ldr_cond_far cond, code, rt, src:vararg
	.ifdef	.Ltlac_arm_\rt
	.set	.Ltlac_rt, .Ltlac_arm_\rt
	.inst	(\code << 28) | 0x059f0004 | (.Ltlac_rt << 12)	@ ldr<c> rt, [pc, #4]
	.inst	(\code << 28) | 0x008f0000 | (.Ltlac_rt << 12) | .Ltlac_rt	@ add<c> rt, pc, rt
	.inst	0xea000000			@ b . + 8
	.word	(\src) - .
	.inst	(\code << 28) | 0x05900000 | (.Ltlac_rt << 16) | (.Ltlac_rt << 12)	@ ldr<c> rt, [rt]
	.else
	tlac_real ldr\cond, \rt, \src
	.endif
	.endm
@ vldr<cond> sN or dN, label the same way: r0 saved below sp around the address (push<c>
@ and pop<c> as str and ldr of sp, 4 bytes), 28 bytes.
	.irp	n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
	.set	.Ltlac_vfp_s\n, \n
	.set	.Ltlac_vfp_S\n, \n
	.set	.Ltlac_vfp_d\n, 64 + \n
	.set	.Ltlac_vfp_D\n, 64 + \n
	.endr
	.macro	tlac_vldr_cond name, code, operands:vararg
	tlac_kind \operands
	tlac_state
	.if	.Ltlac_kind == 3 && .Ltlac_thumb == 0
	tlac_vldr_cond_far \name, \code, \operands
	.else
	tlac_real \name, \operands
	.endif
	.endm
	.macro	tlac_vldr_cond_far name, code, rd, src:vararg
	.ifdef	.Ltlac_vfp_\rd
	.set	.Ltlac_vd, .Ltlac_vfp_\rd
	.inst	(\code << 28) | 0x052d0004		@ push<c> {r0}
	.inst	(\code << 28) | 0x059f0004		@ ldr<c> r0, [pc, #4]
	.inst	(\code << 28) | 0x008f0000		@ add<c> r0, pc, r0
	.inst	0xea000000			@ b . + 8
	.word	(\src) - .
	.if	.Ltlac_vd >= 64
	.set	.Ltlac_vd, .Ltlac_vd - 64	@ vldr<c> dN, [r0]
	.inst	(\code << 28) | 0x0d900b00 | ((.Ltlac_vd >> 4) << 22) | ((.Ltlac_vd & 15) << 12)
	.else					@ vldr<c> sN, [r0]
	.inst	(\code << 28) | 0x0d900a00 | ((.Ltlac_vd & 1) << 22) | ((.Ltlac_vd >> 1) << 12)
	.endif
	.inst	(\code << 28) | 0x049d0004		@ pop<c> {r0}
	.else
	tlac_real \name, \rd, \src
	.endif
	.endm
	.macro	tlac_define_vldr_cond cond, code
	.macro	tlac_vldr\cond operands:vararg
	tlac_vldr_cond vldr\cond, \code, \operands
	.endm
	.macro	tlac_vldr\cond\().32 operands:vararg
	tlac_vldr_cond vldr\cond\().32, \code, \operands
	.endm
	.macro	tlac_vldr\cond\().64 operands:vararg
	tlac_vldr_cond vldr\cond\().64, \code, \operands
	.endm
	tlac_wrap vldr\cond
	tlac_wrap vldr\cond\().32
	tlac_wrap vldr\cond\().64
	.endm
	.macro	tlac_define_ldr_cond cond, code
	.macro	tlac_ldr\cond operands:vararg
	tlac_ldr_cond \cond, \code, \operands
	.endm
	tlac_define_vldr_cond \cond, \code
	.endm
	.macro	tlac_vldr_any name, operands:vararg
	tlac_kind \operands
	.if	.Ltlac_kind == 3
	tlac_vldr_far \name, \operands
	.else
	tlac_real \name, \operands
	.endif
	.endm
	.macro	tlac_vldr_far name, rd, src:vararg
	push	{r0}			@ first: see the line table above
	tlac_state
	tlac_unified
	tlac_address r0, \src
	\name	\rd, [r0]
	pop	{r0}
	tlac_syntax_back
	.endm
	.macro	tlac_vldr operands:vararg
	tlac_vldr_any vldr, \operands
	.endm
	.macro	tlac_vldr.32 operands:vararg
	tlac_vldr_any vldr.32, \operands
	.endm
	.macro	tlac_vldr.64 operands:vararg
	tlac_vldr_any vldr.64, \operands
	.endm

	.ifndef	TLAC_NEAR_LITERALS
	tlac_wrap ldr
	tlac_define_ldr_cond eq, 0
	tlac_define_ldr_cond ne, 1
	tlac_define_ldr_cond cs, 2
	tlac_define_ldr_cond hs, 2
	tlac_define_ldr_cond cc, 3
	tlac_define_ldr_cond lo, 3
	tlac_define_ldr_cond mi, 4
	tlac_define_ldr_cond pl, 5
	tlac_define_ldr_cond vs, 6
	tlac_define_ldr_cond vc, 7
	tlac_define_ldr_cond hi, 8
	tlac_define_ldr_cond ge, 10
	tlac_define_ldr_cond lt, 11
	tlac_define_ldr_cond gt, 12
	tlac_define_ldr_cond le, 13
	.irp	cc, eq, ne, cs, hs, cc, lo, mi, pl, vs, vc, hi, ge, lt, gt, le
	tlac_wrap ldr\cc
	.endr
	tlac_wrap vldr
	tlac_wrap vldr.32
	tlac_wrap vldr.64
	.endif
	tlac_wrap cbz
	tlac_wrap cbnz
	tlac_wrap tbb
	tlac_wrap tbh
	tlac_wrap addls
	tlac_wrap ldrls
	tlac_wrap adr
