
// trace/aarch64/macro.s: DEBUG_CODE, the trace point that tlac writes after every
// instruction line, for AArch64 Linux. It goes to as ahead of the program (or is
// included at its top), since GNU as wants a macro defined before its first use.
//
// A trace point is three instructions, 12 bytes: it parks x30 on the stack, calls
// .Ltlac_step (trace/aarch64/step.s, included at the end of the file), which does
// all the saving and restoring, and takes x30 back. sp must be 16-byte aligned at a
// trace point, as it must be wherever it addresses memory.
//
// The instructions are written as encodings, not mnemonics, so that nothing the
// program sets can change them: a macro of its own named str, bl or ldr (GNU as tries
// macros before instructions), an .arch or .cpu that leaves out extensions. The call
// gets its relocation from .reloc, whose name depends on the ABI: the size of an
// address tells which. The ABI is fixed for the whole run (as -mabi=ilp32), so it is
// probed once, here, in the absolute section, where it emits nothing.
//
// Even so, traced code is about four times the size of the program's own, and the
// short PC-relative forms run out: tbz and tbnz reach 32 KiB, cbz, cbnz, b.cond and
// adr 1 MiB. Macros of those names (GNU as matches macro names in any case) put the
// opposite test over a b, which reaches 128 MiB, and adr becomes adrp and add, which
// reach 4 GiB. Neither touches the flags or another register. So the program itself
// may define no macro of these names. A literal load (ldr x0, label) stays as it is:
// a macro named ldr would take every load, and the far form of one into a vector
// register needs a scratch register.
	.pushsection .text
	.struct	0
.Ltlac_address_start:
	.dc.a	0
.Ltlac_address_end:
	.popsection

	.if	.Ltlac_address_end - .Ltlac_address_start == 4
	.macro	DEBUG_CODE
	.inst	0xf81f0ffe		// str x30, [sp, #-16]!
	.reloc	., R_AARCH64_P32_CALL26, .Ltlac_step
	.inst	0x94000000		// bl .Ltlac_step
	.inst	0xf84107fe		// ldr x30, [sp], #16
	.endm
	.macro	tlac_jump label:vararg
	.reloc	., R_AARCH64_P32_JUMP26, \label
	.inst	0x14000000		// b label
	.endm
	.macro	tlac_address rd, label:vararg
	.reloc	., R_AARCH64_P32_ADR_PREL_PG_HI21, \label
	.inst	0x90000000 | \rd	// adrp rd, label
	.reloc	., R_AARCH64_P32_ADD_ABS_LO12_NC, \label
	.inst	0x91000000 | (\rd << 5) | \rd	// add rd, rd, :lo12:label
	.endm
	.else
	.macro	DEBUG_CODE
	.inst	0xf81f0ffe		// str x30, [sp, #-16]!
	.reloc	., R_AARCH64_CALL26, .Ltlac_step
	.inst	0x94000000		// bl .Ltlac_step
	.inst	0xf84107fe		// ldr x30, [sp], #16
	.endm
	.macro	tlac_jump label:vararg
	.reloc	., R_AARCH64_JUMP26, \label
	.inst	0x14000000		// b label
	.endm
	.macro	tlac_address rd, label:vararg
	.reloc	., R_AARCH64_ADR_PREL_PG_HI21, \label
	.inst	0x90000000 | \rd	// adrp rd, label
	.reloc	., R_AARCH64_ADD_ABS_LO12_NC, \label
	.inst	0x91000000 | (\rd << 5) | \rd	// add rd, rd, :lo12:label
	.endm
	.endif

// The operands are matched as text against symbols defined here, one lookup each:
// .Ltlac_reg_NAME is the register number, plus 32 for a w register, in the lower and
// the upper case that GNU as takes; ".Ltlac_bit#N" is N, for a bit number written
// with # (0-63 in decimal, as gcc writes it), which no expression takes. A bit number
// without # is any expression. A register alias (.req) is not known here.
	.irp	n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30
	.set	.Ltlac_reg_x\n, \n
	.set	.Ltlac_reg_X\n, \n
	.set	.Ltlac_reg_w\n, 32 + \n
	.set	.Ltlac_reg_W\n, 32 + \n
	.endr
	.set	.Ltlac_reg_xzr, 31
	.set	.Ltlac_reg_XZR, 31
	.set	.Ltlac_reg_wzr, 32 + 31
	.set	.Ltlac_reg_WZR, 32 + 31
	.irp	n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59,60,61,62,63
	.set	".Ltlac_bit#\n", \n
	.endr

// Sets .Ltlac_rt to the register's number and .Ltlac_sf to 1 for an x register, 0
// for a w register.
	.macro	tlac_register insn, rt
	.ifndef	.Ltlac_reg_\rt
	.error	"\insn: x0-x30, w0-w30, xzr or wzr expected, not \rt"
	.set	.Ltlac_rt, 0
	.set	.Ltlac_sf, 1
	.else
	.set	.Ltlac_rt, .Ltlac_reg_\rt & 31
	.set	.Ltlac_sf, (.Ltlac_reg_\rt >> 5) ^ 1
	.endif
	.endm

// tbz and tbnz: the opposite test jumps over the b, to the next instruction.
	.macro	tlac_test_bit insn, opposite, rt, bit, label:vararg
	tlac_register \insn, \rt
	.ifdef	".Ltlac_bit\bit"
	.set	.Ltlac_bitno, ".Ltlac_bit\bit"
	.else
	.set	.Ltlac_bitno, \bit
	.endif
	.if	.Ltlac_bitno < 0 || .Ltlac_bitno >= 32 + 32 * .Ltlac_sf
	.error	"\insn: bit number \bit out of range for \rt"
	.endif
	.inst	\opposite | ((.Ltlac_bitno >> 5) << 31) | ((.Ltlac_bitno & 31) << 19) | (2 << 5) | .Ltlac_rt
	tlac_jump \label
	.endm
	.macro	tbz rt, bit, label:vararg
	tlac_test_bit tbz, 0x37000000, \rt, \bit, \label	// tbnz rt, #bit, .+8
	.endm
	.macro	tbnz rt, bit, label:vararg
	tlac_test_bit tbnz, 0x36000000, \rt, \bit, \label	// tbz rt, #bit, .+8
	.endm

// cbz and cbnz, the same way.
	.macro	tlac_compare insn, opposite, rt, label:vararg
	tlac_register \insn, \rt
	.inst	\opposite | (.Ltlac_sf << 31) | (2 << 5) | .Ltlac_rt
	tlac_jump \label
	.endm
	.macro	cbz rt, label:vararg
	tlac_compare cbz, 0x35000000, \rt, \label	// cbnz rt, .+8
	.endm
	.macro	cbnz rt, label:vararg
	tlac_compare cbnz, 0x34000000, \rt, \label	// cbz rt, .+8
	.endm

// b.cond: the opposite condition is the condition with its low bit flipped, except for
// al and nv, which both mean always. Each condition has its names from the base
// instruction set, the same without the dot, and from SVE.
	.macro	tlac_branch cond, label:vararg
	.if	\cond < 14
	.inst	0x54000040 | (\cond ^ 1)	// b.<opposite> .+8
	.endif
	tlac_jump \label
	.endm
	.macro	tlac_define_branch cond, names:vararg
	.irp	name, \names
	.macro	\name label:vararg
	tlac_branch \cond, \label
	.endm
	.endr
	.endm
	tlac_define_branch 0, b.eq, beq, b.none
	tlac_define_branch 1, b.ne, bne, b.any
	tlac_define_branch 2, b.cs, bcs, b.hs, bhs, b.nlast
	tlac_define_branch 3, b.cc, bcc, b.lo, blo, b.last
	tlac_define_branch 4, b.mi, bmi, b.first
	tlac_define_branch 5, b.pl, bpl, b.nfrst
	tlac_define_branch 6, b.vs, bvs
	tlac_define_branch 7, b.vc, bvc
	tlac_define_branch 8, b.hi, bhi, b.pmore
	tlac_define_branch 9, b.ls, bls, b.plast
	tlac_define_branch 10, b.ge, bge, b.tcont
	tlac_define_branch 11, b.lt, blt, b.tstop
	tlac_define_branch 12, b.gt, bgt
	tlac_define_branch 13, b.le, ble
	tlac_define_branch 14, b.al
	tlac_define_branch 15, b.nv

// adr: the zero register takes no address (and in add the number 31 is sp), so
// adr xzr does nothing.
	.macro	adr rd, label:vararg
	tlac_register adr, \rd
	.if	.Ltlac_sf == 0
	.error	"adr: an x register expected, not \rd"
	.elseif	.Ltlac_rt == 31
	.inst	0xd503201f		// nop
	.else
	tlac_address .Ltlac_rt, \label
	.endif
	.endm
