// trace/aarch64/step.s: the routine behind DEBUG_CODE (trace/aarch64/macro.s) for
// AArch64 Linux. It writes "step 0x<address of the trace point>\n" to standard error
// in one write system call. It comes in through the include line at the end of the
// traced file, so it sets the section itself and aligns: the program may have left
// .data current, or an odd number of bytes in .text. Its one symbol is local (.L), so
// that traced files link together.
//
// It is written as encodings, like the trace point, because it is read after the
// whole program: a macro that the program named after an instruction would otherwise
// be expanded in its place. Each line gives the instruction it holds. The branch and
// the literal load have fixed offsets, since the whole routine moves as one block.
//
// On entry x30 is the trace point's address + 8 (after its str and bl) and the
// program's x30 is on the stack. The registers it uses and the flags (NZCV) are saved
// and restored here; x30 is left alone, the trace point takes it back. The kernel
// keeps every register but x0 across the system call.
	.text
	.balign	8
	// "step 0x" for the line, loaded and stored whole, which keeps the byte order on
	// either endianness; the leading blank is padding and is not written.
	.ascii	" step 0x"
.Ltlac_step:
	.inst	0xd10143ff		// sub	sp, sp, #80: 32 bytes of line, then the saves
	.inst	0xa90207e0		// stp	x0, x1, [sp, #32]
	.inst	0xa9030fe2		// stp	x2, x3, [sp, #48]
	.inst	0xa90423e4		// stp	x4, x8, [sp, #64]
	.inst	0xd53b4204		// mrs	x4, nzcv
	.inst	0xd10023c0		// sub	x0, x30, #8: the trace point's first byte
	.inst	0x91007fe1		// add	x1, sp, #31: the line ends at sp + 31
	.inst	0x52800142		// mov	w2, #10: line feed
	.inst	0x39000022		// strb	w2, [x1]
	// The hex digits, the lowest first, down from sp + 30; no leading zeros.
	.inst	0x12000c02		// digit: and w2, w0, #15
	.inst	0x1100c043		// add	w3, w2, #48: '0' + digit
	.inst	0x7100285f		// cmp	w2, #10
	.inst	0x11015c42		// add	w2, w2, #87: 'a' - 10 + digit
	.inst	0x1a832042		// csel	w2, w2, w3, hs
	.inst	0x381ffc22		// strb	w2, [x1, #-1]!
	.inst	0xd344fc00		// lsr	x0, x0, #4
	.inst	0xb5ffff20		// cbnz	x0, digit
	// "step 0x" just before the first digit: an unaligned store, which Linux allows
	// on normal memory.
	.inst	0x58fffda2		// ldr	x2, " step 0x"
	.inst	0xf81f8022		// stur	x2, [x1, #-8]
	.inst	0xd1001c21		// sub	x1, x1, #7: the line's first byte
	.inst	0x910083e2		// add	x2, sp, #32
	.inst	0xcb010042		// sub	x2, x2, x1: its length
	.inst	0xd2800040		// mov	x0, #2: standard error
	.inst	0xd2800808		// mov	x8, #64: write
	.inst	0xd4000001		// svc	#0
	.inst	0xd51b4204		// msr	nzcv, x4
	.inst	0xa94423e4		// ldp	x4, x8, [sp, #64]
	.inst	0xa9430fe2		// ldp	x2, x3, [sp, #48]
	.inst	0xa94207e0		// ldp	x0, x1, [sp, #32]
	.inst	0x910143ff		// add	sp, sp, #80
	.inst	0xd65f03c0		// ret
