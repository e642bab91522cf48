// trace/aarch64/step.s: the routine behind DEBUG_CODE (trace/aarch64/macro.s) for
// AArch64 Linux. It writes "step 0x<address of the trace point>\n" to standard error
// in one write system call, written again until it is all out. It comes in through the
// include line at the end of the traced file, so it sets the section itself and
// aligns: the program may have left .data current, or an odd number of bytes in
// .text. Its one symbol is local (.L), so that traced files link together.
//
// It is written as encodings, like the trace point, because it is read after the
// whole program: a macro that the program (or the kit) named after an instruction
// would otherwise be expanded in its place. Each line gives the instruction it holds.
// The branches and the literal load have fixed offsets, since the whole routine moves
// as one block.
//
// On entry x30 is the trace point's address + 8 and the program's x30 is on the stack.
// The registers it uses and the flags (NZCV) are saved and restored here; x30 is left
// alone, the trace point takes it back. The kernel keeps every register but x0 across
// a system call. Every access is aligned (sp is 16-byte aligned; the rest are bytes,
// halfwords and words at their own alignment), so strict alignment checking is no
// fault. The routine takes 112 bytes below the trace point's 16: 128 bytes below sp.
//
// With SVE or SME, a system call lets Linux discard the Z registers above their low
// 128 bits, P0-P15 and FFR, and leave streaming mode: a program that keeps live SVE
// state across a trace point loses it in the step form (not in the count and hit
// forms, which make no system call).
	.text
	.balign	8
	.ascii	"step 0x "
.Ltlac_step:
	// 112 bytes: the line (24 at most) and a pollfd in the first 32, then the saves
	.inst	0xd101c3ff		// sub	sp, sp, #112
	.inst	0xa90207e0		// stp	x0, x1, [sp, #32]
	.inst	0xa9030fe2		// stp	x2, x3, [sp, #48]
	.inst	0xa90417e4		// stp	x4, x5, [sp, #64]
	.inst	0xa9051fe6		// stp	x6, x7, [sp, #80]
	.inst	0xf90033e8		// str	x8, [sp, #96]
	.inst	0xd53b4207		// mrs	x7, nzcv
	// "step 0x" and a byte that the first digit overwrites, loaded and stored whole
	// (8-byte aligned both, which keeps the byte order on either endianness)
	.inst	0x58fffee2		// ldr	x2, prefix
	.inst	0xf90003e2		// str	x2, [sp]
	// The trace point's first byte (x30 is its address + 8, after its str and bl); as
	// many hex digits as it needs, n = (67 - clz) / 4, at sp + 7, then a line feed.
	.inst	0xd10023c0		// sub	x0, x30, #8
	.inst	0xb2400003		// orr	x3, x0, #1
	.inst	0xdac01063		// clz	x3, x3
	.inst	0x52800862		// mov	w2, #67
	.inst	0x4b030043		// sub	w3, w2, w3
	.inst	0x53027c63		// lsr	w3, w3, #2
	.inst	0x91001fe1		// add	x1, sp, #7
	.inst	0x8b030021		// add	x1, x1, x3
	.inst	0x52800142		// mov	w2, #10
	.inst	0x39000022		// strb	w2, [x1]
	.inst	0x91002066		// add	x6, x3, #8
	// The digits, the lowest first, one byte store each.
	.inst	0x12000c02		// digit: and	w2, w0, #15
	.inst	0x1100c043		// add	w3, w2, #48
	.inst	0x7100285f		// cmp	w2, #10
	.inst	0x11015c42		// add	w2, w2, #87
	.inst	0x1a832042		// csel	w2, w2, w3, hs
	.inst	0x381ffc22		// strb	w2, [x1, #-1]!
	.inst	0xd344fc00		// lsr	x0, x0, #4
	.inst	0xb5ffff20		// cbnz	x0, digit
	// Write the line, x5 and x6 the rest of it, until it is all out. A signal handler
	// that interrupts the write (EINTR) gets it written again; a non-blocking standard
	// error that is full (EAGAIN) is waited for with ppoll. Any other error drops the step.
	.inst	0x910003e5		// mov	x5, sp
	.inst	0xd2800040		// write: mov	x0, #2
	.inst	0xaa0503e1		// mov	x1, x5
	.inst	0xaa0603e2		// mov	x2, x6
	.inst	0xd2800808		// mov	x8, #64
	.inst	0xd4000001		// svc	#0
	.inst	0xb7f800c0		// tbnz	x0, #63, error
	.inst	0xb40002c0		// cbz	x0, done
	.inst	0x8b0000a5		// add	x5, x5, x0
	.inst	0xeb0000c6		// subs	x6, x6, x0
	.inst	0x54fffee1		// b.ne	write
	.inst	0x14000012		// b	done
	// -EINTR: again. -EAGAIN: ppoll({2, POLLOUT}, 1, NULL, NULL, 0), then again.
	.inst	0xb100101f		// error: cmn	x0, #4
	.inst	0x54fffe80		// b.eq	write
	.inst	0xb1002c1f		// cmn	x0, #11
	.inst	0x540001c1		// b.ne	done
	.inst	0x52800040		// mov	w0, #2
	.inst	0xb9001be0		// str	w0, [sp, #24]
	.inst	0x52800080		// mov	w0, #4
	.inst	0x79003be0		// strh	w0, [sp, #28]
	.inst	0x79003fff		// strh	wzr, [sp, #30]
	.inst	0x910063e0		// add	x0, sp, #24
	.inst	0xd2800021		// mov	x1, #1
	.inst	0xd2800002		// mov	x2, #0
	.inst	0xd2800003		// mov	x3, #0
	.inst	0xd2800004		// mov	x4, #0
	.inst	0xd2800928		// mov	x8, #73
	.inst	0xd4000001		// svc	#0
	.inst	0x17ffffe5		// b	write
	.inst	0xd51b4207		// done: msr	nzcv, x7
	.inst	0xf94033e8		// ldr	x8, [sp, #96]
	.inst	0xa9451fe6		// ldp	x6, x7, [sp, #80]
	.inst	0xa94417e4		// ldp	x4, x5, [sp, #64]
	.inst	0xa9430fe2		// ldp	x2, x3, [sp, #48]
	.inst	0xa94207e0		// ldp	x0, x1, [sp, #32]
	.inst	0x9101c3ff		// add	sp, sp, #112
	.inst	0xd65f03c0		// ret
