// Registers that live across a block's first instruction, read in each way the code can read
// them: a trace point there that took them would change the exit status (0 untraced). Each
// case carries two values into a block that a branch enters (a block leader, labelled
// .LcaseN_R_S with the registers it carries), reads them, then writes both, so that a
// liveness that missed the read would find them free. A case that sees a wrong value exits
// with its number. .Lfree's block writes two registers first: there they are free.
	.text
	.globl	_start
_start:
	adrp	x19, data
	add	x19, x19, :lo12:data
	// 1: ALU sources, in their w forms.
	mov	x1, #5
	mov	x2, #7
	b	.Lcase1_1_2
.Lcase1_1_2:
	add	w3, w1, w2
	mov	x1, #0
	mov	x2, #0
	mov	x0, #1
	cmp	x3, #12
	b.ne	fail
	// 2: stored.
	mov	x1, #11
	mov	x2, #13
	b	.Lcase2_1_2
.Lcase2_1_2:
	stp	x1, x2, [x19, #32]
	mov	x1, #0
	mov	x2, #0
	ldp	x3, x4, [x19, #32]
	mov	x0, #2
	add	x3, x3, x4
	cmp	x3, #24
	b.ne	fail
	// 3: an address and its index.
	mov	x1, x19
	mov	x2, #2
	b	.Lcase3_1_2
.Lcase3_1_2:
	ldr	x3, [x1, x2, lsl #3]
	mov	x1, #0
	mov	x2, #0
	mov	x0, #3
	cmp	x3, #42
	b.ne	fail
	// 4: the destination read too (movk, bfi).
	mov	x1, #0x1234
	mov	x2, #0xff00
	mov	x4, #0x5a
	b	.Lcase4_1_2
.Lcase4_1_2:
	movk	x1, #1, lsl #16
	bfi	x2, x4, #0, #8
	mov	x3, x1
	mov	x5, x2
	mov	x1, #0
	mov	x2, #0
	mov	x0, #4
	mov	x6, #0x1234
	movk	x6, #1, lsl #16
	cmp	x3, x6
	b.ne	fail
	mov	x6, #0xff5a
	cmp	x5, x6
	b.ne	fail
	// 5: csel with its destination as a source, a base written back.
	mov	x1, #9
	mov	x2, x19
	cmp	x1, x1
	b	.Lcase5_1_2
.Lcase5_1_2:
	csel	x1, x1, xzr, eq
	ldr	x3, [x2], #8
	mov	x4, x2
	mov	x5, x1
	mov	x1, #0
	mov	x2, #0
	mov	x0, #5
	cmp	x5, #9
	b.ne	fail
	sub	x4, x4, x19
	cmp	x4, #8
	b.ne	fail
	// 6: the intra-procedure-call registers by their other names.
	mov	x16, #3
	mov	x17, #4
	b	.Lcase6_16_17
.Lcase6_16_17:
	add	x3, ip0, ip1
	mov	x16, #0
	mov	x17, #0
	mov	x0, #6
	cmp	x3, #7
	b.ne	fail
	// 7: arguments of a call.
	mov	x1, #20
	mov	x2, #22
	b	.Lcase7_1_2
.Lcase7_1_2:
	bl	sum12
	mov	x1, #0
	mov	x2, #0
	mov	x3, x0
	mov	x0, #7
	cmp	x3, #42
	b.ne	fail
	// 8: caller-saved registers that a callee keeps (gcc -O2's -fipa-ra keeps them across
	// a call to a function it knows): read after the call.
	mov	x9, #30
	mov	x10, #12
	b	.Lcase8_9_10
.Lcase8_9_10:
	bl	nothing
	add	x3, x9, x10
	mov	x9, #0
	mov	x10, #0
	mov	x0, #8
	cmp	x3, #42
	b.ne	fail
	// 9: the arguments of a system call: write(1, message, 5) must write 5 bytes.
	mov	x0, #1
	add	x1, x19, #48
	mov	x2, #5
	mov	x8, #64
	b	.Lcase9_1_2
.Lcase9_1_2:
	svc	#0
	mov	x1, #0
	mov	x2, #0
	mov	x3, x0
	mov	x0, #9
	cmp	x3, #5
	b.ne	fail
	// 10: a compare and a conditional compare.
	mov	x1, #3
	mov	x2, #3
	b	.Lcase10_1_2
.Lcase10_1_2:
	cmp	x1, #3
	ccmp	x2, #3, #0, eq
	cset	x3, eq
	mov	x1, #0
	mov	x2, #0
	mov	x0, #10
	cmp	x3, #1
	b.ne	fail
	// 11: across a jump to a numbered label, which is no symbol of another file (in the
	// registers that a trace point takes first).
	mov	x16, #40
	mov	x17, #2
	b	.Lcase11_16_17
.Lcase11_16_17:
	b	1f
1:
	add	x3, x16, x17
	mov	x16, #0
	mov	x17, #0
	mov	x0, #12
	cmp	x3, #42
	b.ne	fail
	// Free: the block writes x3 and x4 before it reads them.
	b	.Lfree
.Lfree:
	mov	x3, #40
	mov	x4, #2
	add	x3, x3, x4
	mov	x0, #11
	cmp	x3, #42
	b.ne	fail
	mov	x0, #0
fail:
	mov	x8, #93
	svc	#0

sum12:
	add	x0, x1, x2
	ret
nothing:
	ret

	.data
	.balign	8
data:
	.xword	7, 9, 42, 0, 0, 0
	.ascii	"free\n"
