// count-main.s: a program with the C library whose main returns (status 3). Loops,
// taken and untaken branches of each kind, calls, instructions on label lines, 1b and
// 1f, flags live across the trace points between a compare and its users, and literal
// loads of each size, near and far: far is 320 KiB away untraced and more than 1 MiB
// traced, out of reach of ldr's 19-bit offset. The counts of its lines must be the
// steps taken on them; it prints what it worked out.
	.section .rodata
format:
	.string	"triangle %ld, odd %ld, flags %ld, literals %ld\n"

	.text
	// triangle(x0 = n): n + (n - 1) + ... + 1, by a loop back to a label line.
triangle:
	mov	x1, #0
1:	add	x1, x1, x0
	subs	x0, x0, #1
	b.ne	1b
	mov	x0, x1
	ret

	// odd(x0 = n): how many of 1 .. n are odd; tbz is taken every other pass.
odd:
	mov	x1, #0
	cbz	x0, 2f
4:	tbz	x0, #0, 1f
	add	x1, x1, #1
1:	sub	x0, x0, #1
	cbnz	x0, 4b
2:	mov	x0, x1
	ret

	// flags(x0): the flags of the cmp pass through the trace points of mov and add
	// (neither sets them) to csel, cinc and b.gt.
flags:
	cmp	x0, #5
	mov	x1, #1
	add	x2, x1, #2
	csel	x0, x1, x2, lt
	cinc	x0, x0, eq
	b.gt	3f
	add	x0, x0, #10
3:	ret

	// literals: every literal load the kit turns into its far form, added up.
literals:
	ldr	x1, near
	ldr	w2, near + 8
	ldrsw	x3, negative
	ldr	d0, double
	ldr	s1, single
	ldr	q2, quad
	ldr	x4, far
	LDR	W5, far + 8
	ldr	x10, 1f			// a numeric label, and the assembler's own pool
	ldr	x11, =0x123456789
	ldr	x12, =near
	fcvtzs	x6, d0
	fcvtzs	x7, s1
	mov	x9, v2.d[1]
	add	x0, x1, x2
	add	x0, x0, x3
	add	x0, x0, x4
	add	x0, x0, x5
	add	x0, x0, x6
	add	x0, x0, x7
	add	x0, x0, x9
	add	x0, x0, x10
	movz	x13, #0x1, lsl #32
	movk	x13, #0x2345, lsl #16
	movk	x13, #0x6789
	sub	x11, x11, x13		// 0
	add	x0, x0, x11
	adr	x13, near
	sub	x12, x12, x13		// 0
	add	x0, x0, x12
	ret
	.balign	8
1:	.xword	300
	.balign	16
near:	.xword	100
	.word	20
negative:
	.word	-3
double:	.double	2500.0
single:	.float	40.0
	.balign	16
quad:	.xword	5, 6

	.global	main
main:
	stp	x29, x30, [sp, #-48]!
	mov	x29, sp
	stp	x19, x20, [sp, #16]
	str	x21, [sp, #32]
	mov	x0, #12
	bl	triangle		// 78
	mov	x19, x0
	mov	x0, #0
	bl	odd			// never through the loop: 0
	add	x19, x19, x0
	mov	x0, #21
	bl	odd			// 11
	mov	x20, x0
	mov	x0, #3
	bl	flags			// 11
	mov	x21, x0
	mov	x0, #5
	bl	flags			// 14
	add	x21, x21, x0
	mov	x0, #9
	bl	flags			// 3
	add	x21, x21, x0
	bl	literals		// 9663 + 8000 + 300
	mov	x4, x0
	mov	x3, x21
	mov	x2, x20
	mov	x1, x19
	adrp	x0, format
	add	x0, x0, :lo12:format
	bl	printf
	mov	w0, #3
	ldr	x21, [sp, #32]
	ldp	x19, x20, [sp, #16]
	ldp	x29, x30, [sp], #48
	ret

	// Never run: 80000 instructions between literals and far, 28 bytes each with a
	// count trace point before it.
	.rept	80000
	nop
	.endr
	.balign	8
far:	.xword	7000
	.word	8000
