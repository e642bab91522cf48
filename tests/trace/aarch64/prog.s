// prog.s: the round-trip program of the AArch64 trace kit. Linux user mode, raw system
// calls, no libc. It sums 10 + 9 + ... + 1, checks that the registers, the flags, sp and
// the stack come through the trace points unchanged, prints "sum 55 ok" and exits with
// status 55. A failed check (x20 counts them) makes it print "sum N BAD" and exit with
// the sum plus 128.
//
// Steps, counted by hand: a trace point runs each time the line above it runs and then
// falls through to it. After a taken branch it does not run (after a call it does, when
// the call returns), nor after an unreachable line: the jump lands past it. Each part
// says "plain P, labels +L": P without --labels, and L more with it, from the trace
// points after the column-1 label lines (loop:, 1: to 6:).
//
//   start, canary          plain   6
//   loop                   plain  13, labels +10
//   flags, branches        plain  16, labels  +1
//   all 16 NZCV values     plain  83, labels +16
//   short branches         plain  11
//   call check_regs        plain   2 + check_regs 204, labels +30
//   canary and sp          plain  11
//   output                 plain  33, labels  +3
//   exit                   plain   5
//   total                  plain 384, labels +60 = 444

	.text
	.global	_start
_start:					// plain 6: six lines, each once
	mov	x19, sp			// sp at entry, compared at the end
	mov	x20, #0			// failed checks
	movz	x0, #0xbeef
	movk	x0, #0xdead, lsl #48
	mvn	x1, x0
	stp	x0, x1, [sp, #-16]!	// a canary on the stack, checked at the end

	// plain 13: two movs; add and sub run 10 times each; cbnz is taken 9 times and
	// falls through once. labels +10: the add on the label line.
	mov	x21, #0			// the sum
	mov	x22, #10
loop:	add	x21, x21, x22
	sub	x22, x22, #1
	cbnz	x22, loop

	// The flags of a compare stay live across the trace points up to each of their
	// users. plain 16: cmp, b.ne (not taken), then cinc, csel, add, cmp, cinc; tbnz is
	// taken (55 is odd), so its trace point and the line at 1: do not run; then the
	// nine lines from the movz on. labels +1: the cset at 2:, not the add at 1:.
	cmp	x21, #55
	b.ne	1f
	tbnz	x21, #0, 2f
1:	add	x20, x20, #1		// reached only when the sum is wrong
2:	cset	x23, eq			// 1
	cinc	x23, x23, eq		// 2
	csel	x24, x21, xzr, eq	// 55
	add	x23, x23, x24
	cmp	x23, #57
	cinc	x20, x20, ne
	movz	x25, #0x8000, lsl #48	// the most negative number: taking 1 overflows
	cmp	x25, #1			// N clear, Z clear, C set, V set
	cset	x26, vs			// 1
	cinc	x26, x26, hs		// 2
	cinc	x26, x26, lt		// 3: N differs from V
	cinc	x26, x26, pl		// 4
	cinc	x26, x26, hi		// 5: C set, Z clear
	cmp	x26, #5
	cinc	x20, x20, ne

	// Every NZCV value goes through a trace point between msr and mrs (neither of them
	// on the label line, which has a trace point only with --labels). plain 83: two
	// movs; the loop runs 16 times, and of its lines after the label at 3: the 5
	// before tbz trace each time while tbz is taken 15 times and falls through once.
	// labels +16: the mov at 3:.
	mov	x22, #0			// NZCV in bits 28-31
	mov	x24, #0x10000000
3:	mov	x25, x22
	msr	nzcv, x25
	mrs	x23, nzcv
	cmp	x23, x22
	cinc	x20, x20, ne
	add	x22, x22, x24
	tbz	x22, #32, 3b

	// The short branches, which trace/aarch64/macro.s turns into far ones, each taken
	// and not taken: w and x registers, bit numbers with and without #, the zero
	// registers, upper case, b.cond without the dot; one tbnz jumps over 2100 trace
	// points, more than its 32 KiB. A branch that must fall through would land on
	// the failure count at 9:, one that must be taken jumps over one. plain 11: the
	// two movz, cmp and the eight branches that fall through. The labels stand alone,
	// except 9:, which does not run: labels +0.
	movz	w9, #0x8000, lsl #16	// bit 31 alone, of w9 and of x9
	movz	x10, #1, lsl #32	// w10 is zero, x10 is not
	tbz	w9, #31, 9f
	tbnz	x9, 30, 9f
	TBZ	X9, #63, 7f
	add	x20, x20, #1
7:
	tbnz	w9, 31, 7f
	.rept	2100
	add	x20, x20, #1
	.endr
7:
	tbz	wzr, #31, 7f
	add	x20, x20, #1
7:
	cbz	w9, 9f
	cbnz	xzr, 9f
	cbnz	w10, 9f
	cbz	x10, 9f
	CBNZ	W9, 7f
	add	x20, x20, #1
7:
	cbz	xzr, 7f
	add	x20, x20, #1
7:
	cmp	w9, #0			// N set, V clear: mi and lt
	B.MI	7f
	add	x20, x20, #1
7:
	bpl	9f
	b.ge	9f
	blt	7f
9:	add	x20, x20, #1		// reached only after a wrong branch
7:

	// plain 2 + check_regs 204; labels +30 in check_regs.
	bl	check_regs
	add	x20, x20, x0

	// plain 11: eleven lines, each once.
	ldp	x0, x1, [sp], #16
	movz	x2, #0xbeef
	movk	x2, #0xdead, lsl #48
	cmp	x0, x2
	cinc	x20, x20, ne
	mvn	x2, x2
	cmp	x1, x2
	cinc	x20, x20, ne
	mov	x2, sp
	cmp	x2, x19
	cinc	x20, x20, ne

	// plain 33: "sum ": adr, mov, bl and put's 3 = 6; the number: mov, bl, put_dec's 17
	// and put's 3 = 22; adr, mov (cbz is taken, so neither it nor the two lines after
	// it trace) = 2; put's 3 for the last bl = 3. labels +3: put_dec's loop 2 and the
	// bl at 5:.
	adr	x1, text_sum
	mov	x2, #4
	bl	put
	mov	x0, x21
	bl	put_dec
	adr	x1, text_ok
	mov	x2, #4
	cbz	x20, 5f
	adr	x1, text_bad
	mov	x2, #5
5:	bl	put

	// The status is the sum, plus 128 after a failed check, worked out without the
	// flags so that a trace point that spoils them cannot hide it. plain 5: the
	// exit's svc never returns to its trace point.
	clz	x0, x20			// 64 only when no check failed
	lsr	x0, x0, #6
	eor	x0, x0, #1
	orr	x0, x21, x0, lsl #7
	mov	x8, #93			// exit
	svc	#0

// check_regs: loads x0-x28 with distinct values from reg_table and points x30 at it,
// takes them all through trace points, stores them to the stack and compares them
// with the table from there, so that the stack too must hold across the loop's trace
// points.
// Returns the number of mismatches in x0; keeps x19-x28 as the ABI wants.
//
// plain 204: 10 lines up to the adrp and add; 15 loads; 16 stores; 2 movs; the loop
// runs 30 times, and of its lines after the label at 6: the 5 before b.lo trace each
// time while b.lo is taken 29 times and falls through once (30 * 5 + 1 = 151); 3 lines
// check x29; 5 ldp, mov sp and the frame's ldp, 7; ret's trace point does not run.
// 10 + 15 + 16 + 2 + 151 + 3 + 7 = 204. labels +30: the ldr at 6:, once a round.
check_regs:
	stp	x29, x30, [sp, #-16]!
	mov	x29, sp
	sub	sp, sp, #320
	stp	x19, x20, [sp, #240]
	stp	x21, x22, [sp, #256]
	stp	x23, x24, [sp, #272]
	stp	x25, x26, [sp, #288]
	stp	x27, x28, [sp, #304]
	adrp	x30, reg_table
	add	x30, x30, :lo12:reg_table
	ldp	x0, x1, [x30]
	ldp	x2, x3, [x30, #16]
	ldp	x4, x5, [x30, #32]
	ldp	x6, x7, [x30, #48]
	ldp	x8, x9, [x30, #64]
	ldp	x10, x11, [x30, #80]
	ldp	x12, x13, [x30, #96]
	ldp	x14, x15, [x30, #112]
	ldp	x16, x17, [x30, #128]
	ldp	x18, x19, [x30, #144]
	ldp	x20, x21, [x30, #160]
	ldp	x22, x23, [x30, #176]
	ldp	x24, x25, [x30, #192]
	ldp	x26, x27, [x30, #208]
	ldr	x28, [x30, #224]
	stp	x0, x1, [sp]
	stp	x2, x3, [sp, #16]
	stp	x4, x5, [sp, #32]
	stp	x6, x7, [sp, #48]
	stp	x8, x9, [sp, #64]
	stp	x10, x11, [sp, #80]
	stp	x12, x13, [sp, #96]
	stp	x14, x15, [sp, #112]
	stp	x16, x17, [sp, #128]
	stp	x18, x19, [sp, #144]
	stp	x20, x21, [sp, #160]
	stp	x22, x23, [sp, #176]
	stp	x24, x25, [sp, #192]
	stp	x26, x27, [sp, #208]
	str	x28, [sp, #224]
	str	x30, [sp, #232]		// compared with the table's last entry, its address
	mov	x0, #0
	mov	x1, #0
6:	ldr	x2, [sp, x1, lsl #3]
	ldr	x3, [x30, x1, lsl #3]
	cmp	x2, x3
	cinc	x0, x0, ne
	add	x1, x1, #1
	cmp	x1, #30
	b.lo	6b
	add	x2, sp, #320		// x29, the frame, is where it was set
	cmp	x2, x29
	cinc	x0, x0, ne
	ldp	x19, x20, [sp, #240]
	ldp	x21, x22, [sp, #256]
	ldp	x23, x24, [sp, #272]
	ldp	x25, x26, [sp, #288]
	ldp	x27, x28, [sp, #304]
	mov	sp, x29
	ldp	x29, x30, [sp], #16
	ret

// put: writes x2 bytes at x1 to standard output. plain 3: its ret does not trace.
put:
	mov	x0, #1
	mov	x8, #64			// write
	svc	#0
	ret

// put_dec: writes x0 in decimal to standard output, through put, with a frame.
// plain 17 for a two-digit number: 4 lines; the loop runs twice, and of its lines
// after the label at 4: the 4 before cbnz trace each time (8) while cbnz is taken once
// and falls through once (1); add, sub, bl (after put returns) and ldp (4); ret's does
// not run. 4 + 8 + 1 + 4 = 17 (put's own 3 are counted where put_dec is called).
// labels +2: the udiv at 4:, once per digit.
put_dec:
	stp	x29, x30, [sp, #-32]!	// a 16-byte buffer at sp + 16
	mov	x29, sp
	add	x1, sp, #32
	mov	x3, #10
4:	udiv	x4, x0, x3
	msub	x5, x4, x3, x0
	add	x5, x5, #48		// '0'
	strb	w5, [x1, #-1]!
	mov	x0, x4
	cbnz	x0, 4b
	add	x2, sp, #32
	sub	x2, x2, x1
	bl	put
	ldp	x29, x30, [sp], #32
	ret

	// The texts stay in .text, 13 bytes of them, so that the routine included after
	// the end of the file finds .text at an odd address and must align itself.
text_sum:
	.ascii	"sum "
text_ok:
	.ascii	" ok\n"
text_bad:
	.ascii	" BAD\n"

	// The file ends in .data, so the included routine must switch to .text itself.
	.data
	.balign	8
reg_table:
	.set	.Lreg_n, 0
	.rept	29			// x0-x28
	.set	.Lreg_n, .Lreg_n + 1
	.quad	0x5a00000000000000 + (.Lreg_n << 48) + (.Lreg_n << 24) + 0xa5c300 + .Lreg_n
	.endr
	.quad	reg_table
