
@ trace/arm/count.s: the count form of DEBUG_CODE for 32-bit ARM, in ARM and Thumb-2
@ state, unified and divided syntax, for Linux (EABI) and for ARMv7-M with no OS. Given
@ to as ahead of the program, or included first (tlac --prelude), in a file traced with
@ tlac --before (a count is then its line's). It brings in macro.s for the macros that
@ keep short reaches, branch tables and pc-relative anchors working, and replaces its
@ DEBUG_CODE. No include line is needed at the end. The first line is empty for the
@ reason given in macro.s.
@
@ Each trace point adds one to a 64-bit counter of its own, in its record of the section
@ tlac_counts (doc/counting.md): the trace point's address, 4 zero bytes, the counter.
@ Thumb state, 30 bytes:
@     push  {r0-r3}             16 bytes below sp, taken back at the end
@     movw  r2, #:lower16:(counter - pc)
@     movt  r2, #:upper16:(counter - pc)
@     add   r2, pc              the counter's address, pc-relative: PIC and PIE work
@     ldrd  r0, r1, [r2]
@     mov   r3, #1
@     umlal r0, r1, r3, r3      r1:r0 += 1 * 1, a 64-bit add that sets no flags
@     strd  r0, r1, [r2]
@     pop   {r0-r3}
@ ARM state, 40 bytes: the same with ldr r2, [pc, #4], add r2, pc, r2 and a branch over
@ the offset word in place of movw, movt and add, and ldm/stm for ldrd/strd, so that
@ ARMv4T to ARMv6 code (no movw) counts too.
@ It keeps every register and the flags (nothing in it sets any), and sp; it writes 16
@ bytes below sp and moves sp over them first, so a signal handler cannot overwrite
@ them. In Thumb state it needs Thumb-2 (ARMv6T2 and later: ARMv7-A/R/M); for Thumb-1
@ alone (ARMv6-M) as stops with its own message. The first instruction is a
@ mnemonic, so as -g gives the trace point its line.
@
@ The increment is a load and a store, not atomic: two threads that pass the same trace
@ point at the same moment can lose one of the two counts (measured in
@ doc/counting.md). A signal handler that runs traced code between the load and the
@ store of the same counter can lose a count the same way. ldrexd/strexd would take the
@ exclusive monitor from the program's own ldrex/strex loops, which with --before have a
@ trace point inside, and ARMv7-M has no ldrexd.
@
@ The exit system call: macros named svc and swi (any case) check r7 first; when it is
@ 1 (exit) or 248 (exit_group) they call tlac_counts_dump (trace/count_runtime.c) with
@ the stack 8-byte aligned, then make the system call as written. Other calls pass as
@ they were, with every register and flag. tlac_counts_dump is a weak reference: a
@ program without the runtime (a bare-metal image, whose counts gdb reads, see
@ dump-counts.gdb) links and the call is left out at run time. Conditional forms
@ (svceq) are not these macros. A program with macros of its own named svc or swi does
@ not assemble with this kit.
@ The kit cannot see where tlac put its trace points, and after an instruction (tlac
@ without --before) one would land between tbb or tbh and its table: so it wants to be
@ told (as --defsym TLAC_BEFORE=1, or .set TLAC_BEFORE, 1 ahead of this file).
	.ifndef	TLAC_BEFORE
	.error	"tlac: the ARM count and hit kits need tlac --before and the symbol TLAC_BEFORE (as --defsym TLAC_BEFORE=1)"
	.endif
	.include "trace/arm/macro.s"
	.set	.Ltlac_before, 1	@ the count and hit forms are for tlac --before

	.set	.Ltlac_form, 0		@ DEBUG_CODE counts (hit.s makes it 1)

@ The form of this object's counts, for tlac-report: "c" counts, "h" hits (a byte per
@ object; its section is not loaded).
	.pushsection .debug_tlac_form, "", %progbits
	.ifdef	.Ltlac_hit_kit
	.ascii	"h"
	.else
	.ascii	"c"
	.endif
	.popsection

@ tlac_counter HIT: a trace point and its record (from tlac_point in macro.s); HIT 1
@ sets the counter's lowest byte to 1 (hit.s), HIT 0 adds one to the counter. Its address is set with .set, not a label,
@ so that a pending .thumb_func still goes to the program's next label (so are the
@ exit hook's branch targets).
	.macro	tlac_counter hit
	.set	.Ltlac_point\@, .
	.if	\hit			@ push first: see the line table in macro.s
	push	{r0, r1}
	.else
	push	{r0-r3}
	.endif
	tlac_state
	tlac_unified
	.if	\hit
	tlac_address r0, .Ltlac_record\@ + 8
	tlac_mov1 r1
	.if	.Ltlac_thumb
	strb.n	r1, [r0]
	.else
	strb	r1, [r0]
	.endif
	pop	{r0, r1}
	.else
	tlac_address r2, .Ltlac_record\@ + 8
	.if	.Ltlac_thumb
	ldrd	r0, r1, [r2]
	.else
	ldm	r2, {r0, r1}		@ ARMv4T has no ldrd
	.endif
	tlac_mov1 r3
	umlal	r0, r1, r3, r3
	.if	.Ltlac_thumb
	strd	r0, r1, [r2]
	.else
	stm	r2, {r0, r1}
	.endif
	pop	{r0-r3}
	.endif
	tlac_syntax_back
	.pushsection tlac_counts, "aw?", %progbits
	.balign	8
.set	.Ltlac_record\@, .
	.word	.Ltlac_point\@, 0, 0, 0
	.popsection
	.endm

@ tlac_mov1 REG: REG = 1, no flags. Thumb widths are explicit, so that as makes no
@ relaxable frag of them and a trace point's size is known at once.
	.macro	tlac_mov1 reg
	.if	.Ltlac_thumb
	mov.w	\reg, #1
	.else
	mov	\reg, #1
	.endif
	.endm

@ The exit hook before svc or swi: 8 instructions on the way past, 11 more on the exit
@ path; it writes 28 bytes below sp and takes them back. On the exit path the runtime
@ may change ip and the VFP registers, which the exit leaves unread.
	.macro	tlac_exit_hook
	push	{r0-r5, lr}		@ first: see the line table in macro.s
	tlac_state
	tlac_unified
	mrs	r4, APSR		@ the flags, across the compares and the call
	cmp	r7, #1
	beq	.Ltlac_exit\@
	cmp	r7, #248
	bne	.Ltlac_back\@
	.set	.Ltlac_exit\@, .
	.weak	tlac_counts_dump
	.hidden	tlac_counts_dump
	tlac_address r0, tlac_counts_dump
	cmp	r0, #0			@ no runtime linked in
	beq	.Ltlac_back\@
	mov	r5, sp
	mov	r1, sp
	bic	r1, r1, #7
	mov	sp, r1
	.if	.Ltlac_thumb
	blx	r0
	.else
	mov	lr, pc			@ ARMv4T has no blx: lr = past the bx
	bx	r0
	.endif
	mov	sp, r5
	.set	.Ltlac_back\@, .
	msr	APSR_nzcvq, r4		@ compares change no GE bit
	pop	{r0-r5, lr}
	tlac_syntax_back
	.endm
	.macro	tlac_svc args:vararg
	tlac_exit_hook
	tlac_real svc, \args
	.endm
	.macro	tlac_swi args:vararg
	tlac_exit_hook
	tlac_real swi, \args
	.endm
	tlac_wrap svc
	tlac_wrap swi
