
// trace/aarch64/far.s: what the three forms of the AArch64 kit share (macro.s, count.s
// and hit.s bring it in as "trace/aarch64/far.s", found by as from the working
// directory or an -I folder, as the kit's files find each other): the relocations of the
// ABI, the register tables, and the macros that take over the program's instructions of
// short reach, its switch tables and its exclusive loops.
//
// Traced code is about four times the size of the program's own, and the short
// PC-relative forms run out: tbz and tbnz reach 32 KiB; cbz, cbnz, b.cond, adr and a
// literal load (ldr x0, label) 1 MiB. Macros of those names (GNU as matches macro names
// in any case, and tries them before instructions) put the opposite test over a b,
// which reaches 128 MiB; adr becomes adrp and add, and a literal load adrp, add and a
// load through the register, which reach 4 GiB (ldr x0, =value too, from a pool of
// the kit's own). None of them touches the flags or
// another register, except that a literal load into an FP/SIMD register borrows x16
// around it, on the stack: 16 bytes below sp, with sp 16-byte aligned, as at a trace
// point. So the program itself may define no macro of these names, nor of the others
// that the kit takes: add, br, the load- and store-exclusives (below), svc in the count
// and hit forms, and the first
// instruction of the trace point (str in the step form, stp in the others), which is
// written as a mnemonic so that as -g gives it a row of the line table.
//
// The instructions are written as encodings, not mnemonics, so that nothing the
// program sets can change them: a macro of its own named like an instruction, an
// .arch or .cpu that leaves out extensions. A relocation comes from .reloc, whose name
// depends on the ABI: the size of an address tells which. The ABI is fixed for the
// whole run (as -mabi=ilp32), so it is probed once, here, in the absolute section,
// where it emits nothing.
	.pushsection .text
	.struct	0
.Ltlac_address_start:
	.dc.a	0
.Ltlac_address_end:
	.popsection

	.if	.Ltlac_address_end - .Ltlac_address_start == 4
	.macro	tlac_reloc kind, label:vararg
	.reloc	., R_AARCH64_P32_\kind, \label
	.endm
	.else
	.macro	tlac_reloc kind, label:vararg
	.reloc	., R_AARCH64_\kind, \label
	.endm
	.endif
	.macro	tlac_jump label:vararg
	tlac_reloc JUMP26, \label
	.inst	0x14000000		// b label
	.endm
	.macro	tlac_call label:vararg
	tlac_reloc CALL26, \label
	.inst	0x94000000		// bl label
	.endm
	// adrp rd, label; add rd, rd, :lo12:label
	.macro	tlac_address rd, label:vararg
	tlac_reloc ADR_PREL_PG_HI21, \label
	.inst	0x90000000 | \rd
	tlac_reloc ADD_ABS_LO12_NC, \label
	.inst	0x91000000 | (\rd << 5) | \rd
	.endm

// The operands are matched as text against symbols defined here, one lookup each:
// .Ltlac_reg_NAME is the register number, plus 32 for a w register, in the lower and
// the upper case that GNU as takes; .Ltlac_fp_NAME the same for s, d and q registers
// (plus 0, 32 and 64); ".Ltlac_bit#N" is N, for a bit number written with # (0-63 in
// decimal, as gcc writes it), which no expression takes. A bit number without # is any
// expression. A register alias (.req) is not known here.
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
	.irp	n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
	.set	.Ltlac_fp_s\n, \n
	.set	.Ltlac_fp_S\n, \n
	.set	.Ltlac_fp_d\n, 32 + \n
	.set	.Ltlac_fp_D\n, 32 + \n
	.set	.Ltlac_fp_q\n, 64 + \n
	.set	.Ltlac_fp_Q\n, 64 + \n
	.endr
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

// Each instruction that the kit takes is a macro of its name that calls tlac_NAME. One
// that must let its instruction through as it is (ldr x0, [x1], an adr of a number,
// add, br, svc) purges itself, writes the instruction, which as then assembles as
// itself, and defines itself again: a macro cannot name itself otherwise. Where tlac
// --guard leaves code untraced (.Ltlac_untraced is 1 there), every one but svc lets
// its instruction through: that code must keep its size.
	.set	.Ltlac_untraced, 0
//
// The kit's macros are written in the default macro mode, and a program may be in the
// alternate one (.altmacro, as pixman's NEON files are), which reads < > & ! % in its
// own way: each macro of an instruction's name switches to the default mode and back to
// the program's at its end. %1 reads as 1 in the alternate mode only.
	.macro	tlac_mode_probe value
	.set	.Ltlac_alternate, 0
	.ifc	\value, 1
	.set	.Ltlac_alternate, 1
	.endif
	.endm
	.macro	tlac_define name
	.ifc	\name, svc
	.macro	\name args:vararg
	tlac_mode_probe %1
	.noaltmacro
	tlac_\name \args
	.if	.Ltlac_alternate
	.altmacro
	.endif
	.endm
	.else
	.macro	\name args:vararg
	tlac_mode_probe %1
	.noaltmacro
	.if	.Ltlac_untraced
	tlac_real \name, \args
	.else
	tlac_\name \args
	.endif
	.if	.Ltlac_alternate
	.altmacro
	.endif
	.endm
	.endif
	.endm
	.macro	tlac_real name, args:vararg
	.purgem	\name
	\name	\args
	tlac_define \name
	.endm
	// Sets .Ltlac_number to 1 when an operand is a number (#16376, -8, 0x40), 0 for a
	// label or an expression of one. A local label reference (1b, 23f) starts with a
	// digit too: digits and a last b or f. .Ltlac_digits is 1 while only digits were
	// read, 2 after a b or f that follows them.
	.macro	tlac_offset_kind operand:vararg
	.set	.Ltlac_number, 0
	.set	.Ltlac_digits, 0
	.set	.Ltlac_first, 1
	.irpc	c, \operand
	.set	.Ltlac_digit, 0
	.irpc	d, 0123456789
	.ifc	"\c", "\d"
	.set	.Ltlac_digit, 1
	.endif
	.endr
	.if	.Ltlac_first
	.set	.Ltlac_digits, .Ltlac_digit
	.irpc	d, #-+
	.ifc	"\c", "\d"
	.set	.Ltlac_number, 1
	.endif
	.endr
	.elseif	.Ltlac_digits == 1 && !.Ltlac_digit
	.set	.Ltlac_digits, 0
	.irpc	d, bBfF
	.ifc	"\c", "\d"
	.set	.Ltlac_digits, 2
	.endif
	.endr
	.elseif	.Ltlac_digits == 2
	.set	.Ltlac_digits, 0
	.endif
	.if	.Ltlac_first && .Ltlac_digit
	.set	.Ltlac_number, 1
	.endif
	.set	.Ltlac_first, 0
	.endr
	.if	.Ltlac_digits == 2
	.set	.Ltlac_number, 0
	.endif
	.endm

// With TLAC_NEAR_BRANCHES defined, tbz, tbnz, cbz, cbnz and b.cond stay as written: one
// instruction, not two where the branch is taken. as then says where a label that it knows
// is out of reach, and the linker where one of another section or file is, so tlac-cc
// assembles a compiler's output so first, and again without it where as fails.
//
// tbz and tbnz: the opposite test jumps over the b, to the next instruction.
	.macro	tlac_test_bit insn, opposite, rt, bit, label:vararg
	.ifdef	TLAC_NEAR_BRANCHES
	tlac_real \insn, \rt, \bit, \label
	.exitm
	.endif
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
	.macro	tlac_tbz rt, bit, label:vararg
	tlac_test_bit tbz, 0x37000000, \rt, \bit, \label	// tbnz rt, #bit, .+8
	.endm
	.macro	tlac_tbnz rt, bit, label:vararg
	tlac_test_bit tbnz, 0x36000000, \rt, \bit, \label	// tbz rt, #bit, .+8
	.endm

// cbz and cbnz, the same way.
	.macro	tlac_compare insn, opposite, rt, label:vararg
	.ifdef	TLAC_NEAR_BRANCHES
	tlac_real \insn, \rt, \label
	.exitm
	.endif
	tlac_register \insn, \rt
	.inst	\opposite | (.Ltlac_sf << 31) | (2 << 5) | .Ltlac_rt
	tlac_jump \label
	.endm
	.macro	tlac_cbz rt, label:vararg
	tlac_compare cbz, 0x35000000, \rt, \label	// cbnz rt, .+8
	.endm
	.macro	tlac_cbnz rt, label:vararg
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
	.macro	tlac_\name label:vararg
	.ifdef	TLAC_NEAR_BRANCHES
	tlac_real \name, \label
	.else
	tlac_branch \cond, \label
	.endif
	.endm
	tlac_define \name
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
// adr xzr does nothing. An offset written as a number (adr x17, #16376) is kept: it
// names a place at that distance, which no far form could name.
	.macro	tlac_adr rd, label:vararg
	tlac_register adr, \rd
	tlac_offset_kind \label
	.if	.Ltlac_number
	tlac_real adr, \rd, \label
	.elseif	.Ltlac_sf == 0
	.error	"adr: an x register expected, not \rd"
	.elseif	.Ltlac_rt == 31
	.inst	0xd503201f		// nop
	.else
	tlac_address .Ltlac_rt, \label
	.endif
	.endm

	tlac_define tbz
	tlac_define tbnz
	tlac_define cbz
	tlac_define cbnz
	tlac_define adr

// ldr and ldrsw: the literal form (ldr x0, label) is told from ldr x0, [x1...] and
// ldr x0, =value by the first character of the second operand. The operands are split
// in the alternate macro mode, in which a = does not name a keyword argument;
// .Ltlac_mem_TOKEN knows the commonest first tokens of an address ([x1, [sp, [x1]) in
// one lookup, and only the rest are read a character at a time. Sets .Ltlac_kind: 0 a
// literal, 1 an address, 2 =value, 3 :got:symbol.
	.irp	r, x0,x1,x2,x3,x4,x5,x6,x7,x8,x9,x10,x11,x12,x13,x14,x15,x16,x17,x18,x19,x20,x21,x22,x23,x24,x25,x26,x27,x28,x29,x30,sp
	.set	".Ltlac_mem_[\r", 1
	.set	".Ltlac_mem_[\r]", 1
	.endr
	.macro	tlac_load_kind tlac_lr, tlac_lt, tlac_lx:vararg
	.noaltmacro
	.ifdef	".Ltlac_mem_\tlac_lt"
	.set	.Ltlac_kind, 1
	.else
	.set	.Ltlac_kind, 0
	.irpc	c, \tlac_lt
	.ifc	"\c", "["
	.set	.Ltlac_kind, 1
	.endif
	.ifc	"\c", "="
	.set	.Ltlac_kind, 2
	.endif
	.ifc	"\c", ":"
	.set	.Ltlac_kind, 3		// :got:symbol, a load through the GOT
	.endif
	.exitm
	.endr
	.endif
	.endm
	// ldr xN, =value (or wN): the assembler puts value in a pool at the end of the
	// section, out of reach once the section outgrows 1 MiB traced. The kit puts it in
	// a pool of its own instead, .rodata.tlac_pool (in the current section's group, if
	// any), and loads it the far way: the = is taken off by making it the = of an
	// assignment to a symbol (whose . is where the ldr was). Sets .Ltlac_kind to 4 when
	// done; other registers keep the assembler's pool.
	.macro	tlac_load_pool tlac_pn, tlac_pr, tlac_pt, tlac_px:vararg
	// Invoked in the alternate mode, which reads & < > ! % in its own way: only the
	// assignment here, the rest in tlac_load_value.
	.noaltmacro
	.ifc	\tlac_pn, ldr
	.ifdef	.Ltlac_reg_\tlac_pr
.Ltlac_value\@ \tlac_pt \tlac_px
	tlac_load_value .Ltlac_reg_\tlac_pr, .Ltlac_value\@
	.endif
	.endif
	.endm
	.macro	tlac_load_value reg, value
	.if	(\reg & 31) != 31
	.set	.Ltlac_rt, \reg & 31
	.set	.Ltlac_sf, (\reg >> 5) ^ 1
	.pushsection .rodata.tlac_pool, "a?", %progbits
	.if	.Ltlac_sf
	.balign	8
.Ltlac_pool\@:
	.xword	\value
	.else
	.balign	4
.Ltlac_pool\@:
	.word	\value
	.endif
	.popsection
	tlac_address .Ltlac_rt, .Ltlac_pool\@
	.inst	0xb9400000 | (.Ltlac_sf << 30) | (.Ltlac_rt << 5) | .Ltlac_rt	// ldr wN or xN, [xN]
	.set	.Ltlac_kind, 4
	.endif
	.endm
	.macro	tlac_load name, args:vararg
	.altmacro
	tlac_load_kind \args
	.noaltmacro
	.if	.Ltlac_kind == 2
	.altmacro
	tlac_load_pool \name, \args
	.noaltmacro
	.endif
	.if	.Ltlac_kind == 0
	tlac_load_far \name, \args
	.elseif	.Ltlac_kind != 4
	tlac_real \name, \args
	.endif
	.endm
	.macro	tlac_ldr args:vararg
	tlac_load ldr, \args
	.endm
	.macro	tlac_ldrsw args:vararg
	tlac_load ldrsw, \args
	.endm
	// The far literal load. A register it does not know (an alias, the zero register)
	// keeps the short form.
	.macro	tlac_load_far name, rt, label:vararg
	.ifdef	.Ltlac_reg_\rt
	.set	.Ltlac_rt, .Ltlac_reg_\rt & 31
	.set	.Ltlac_sf, (.Ltlac_reg_\rt >> 5) ^ 1
	.ifc	\name, ldr
	.set	.Ltlac_insn, 0xb9400000 | (.Ltlac_sf << 30)	// ldr wN or xN, [xN]
	.else
	.set	.Ltlac_insn, 0xb9800000		// ldrsw xN, [xN]
	.if	.Ltlac_sf == 0
	.set	.Ltlac_rt, 31
	.endif
	.endif
	.if	.Ltlac_rt == 31
	tlac_real \name, \rt, \label
	.else
	tlac_address .Ltlac_rt, \label
	.inst	.Ltlac_insn | (.Ltlac_rt << 5) | .Ltlac_rt
	.endif
	.else
	.ifdef	.Ltlac_fp_\rt
	.ifc	\name, ldr
	.set	.Ltlac_rt, .Ltlac_fp_\rt & 31
	.set	.Ltlac_insn, 0xbd400200		// ldr sN, [x16]
	.if	.Ltlac_fp_\rt >= 64
	.set	.Ltlac_insn, 0x3dc00200		// ldr qN, [x16]
	.elseif	.Ltlac_fp_\rt >= 32
	.set	.Ltlac_insn, 0xfd400200		// ldr dN, [x16]
	.endif
	.inst	0xf81f0ff0		// str x16, [sp, #-16]!
	tlac_address 16, \label
	.inst	.Ltlac_insn | .Ltlac_rt
	.inst	0xf84107f0		// ldr x16, [sp], #16
	.else
	tlac_real \name, \rt, \label
	.endif
	.else
	tlac_real \name, \rt, \label
	.endif
	.endif
	.endm
	tlac_define ldr
	tlac_define ldrsw

// A switch table of signed bytes or halfwords, as gcc -O2 writes it:
//	ldrb	w1, [x1, w0, uxtw]
//	adr	x0, .Lrtx4
//	add	x1, x0, w1, sxtb #2
//	br	x1
// with entries .byte (.Lcase - .Lrtx4) / 4 elsewhere. Traced, an entry of 128 to 255
// still fits a byte and assembles without a word, but sxtb reads it as negative and
// the program jumps backwards (and 32768 to 65535 for sxth). The entries are out of
// sight, so a br of the register that such an add set, at most one instruction later,
// stops the build, unless tlac --guard checks the entries (below). .Ltlac_table_age
// counts the trace points since that add.
	.set	.Ltlac_table_age, 3
	.set	.Ltlac_table_reg, 0
	.irp	k, sxtb, sxth, SXTB, SXTH, Sxtb, Sxth
	.set	.Ltlac_sxt_\k, 1
	.irp	n, 0, 1, 2, 3, 4
	.set	".Ltlac_sxt_\k#\n", 1
	.endr
	.endr
	.macro	tlac_add args:vararg
	tlac_add_operands \args
	tlac_real add, \args
	.endm
	.macro	tlac_add_operands rd, rn, rm, ext:vararg
	.ifnb	\ext
	tlac_add_extend \rd, \ext
	.endif
	.endm
	.macro	tlac_add_extend rd, kind, amount:vararg
	.ifdef	".Ltlac_sxt_\kind"
	.ifdef	.Ltlac_reg_\rd
	.set	.Ltlac_table_reg, .Ltlac_reg_\rd & 31
	.set	.Ltlac_table_age, 0
	.endif
	.endif
	.endm
	// tlac --guard checks the entries of the tables it finds (in a section that the
	// linker drops, an .org that moves back at an entry that no longer fits: "attempt to
	// move .org backwards") and says so before their br: .Ltlac_table_checked.
	.set	.Ltlac_table_checked, 0
	.macro	tlac_br args:vararg
	.if	.Ltlac_table_age <= 2 && .Ltlac_table_checked == 0
	.ifdef	.Ltlac_reg_\args
	.if	(.Ltlac_reg_\args & 31) == .Ltlac_table_reg
	.error	"br \args: a switch table of signed bytes or halfwords (add with sxtb or sxth, then br), whose entries tlac --guard did not find in this file, can send a traced program to the wrong place: compile with -fno-jump-tables, or put the code between lines # tlac: off and # tlac: on"
	.endif
	.endif
	.endif
	.set	.Ltlac_table_checked, 0
	tlac_real br, \args
	.endm
	tlac_define add
	tlac_define br

// ldxr ... stxr: a system call between a load-exclusive and its store-exclusive clears
// the exclusive monitor, and the store then fails every time: a step trace point there
// would loop the program for ever (measured under qemu-aarch64), so the step form
// stops the build at one. .Ltlac_exclusive is 1 from a load-exclusive to the next
// store-exclusive or clrex, in the order of the text. (The count and hit forms make
// plain loads and stores there, to another address, which run under qemu-aarch64; the
// architecture does not promise that such a loop ends on every CPU.)
	.set	.Ltlac_exclusive, 0
	.macro	tlac_define_exclusive open, names:vararg
	.irp	name, \names
	.macro	tlac_\name args:vararg
	.set	.Ltlac_exclusive, \open
	tlac_real \name, \args
	.endm
	tlac_define \name
	.endr
	.endm
	tlac_define_exclusive 1, ldxr, ldaxr, ldxp, ldaxp, ldxrb, ldxrh, ldaxrb, ldaxrh
	tlac_define_exclusive 0, stxr, stlxr, stxp, stlxp, stxrb, stxrh, stlxrb, stlxrh, clrex
