
// trace/aarch64/exit.s: the exit hook on svc of the count and hit forms, which bring
// it in after far.s (whose tlac_define, tlac_real and tlac_call it uses). A program
// without the C library runs no .fini_array, so the exit system call (x8 93, exit,
// or 94, exit_group) first calls tlac_counts_dump, which writes the counts. x8 is
// tested in place (sub and cbz, no flags, no other register), and so every other
// system call passes as it was. On the way out the registers that a call may change, and the flags, are saved on the stack
// (176 bytes below sp, which must be 16-byte aligned, as at a trace point).
// The reference below makes a link without trace/count_runtime.c fail with "undefined
// reference to `tlac_counts_dump'" even where no svc is hooked, rather than count for
// nothing. Its section is not loaded.
	.pushsection .tlac_runtime, "", %progbits
	.dc.a	tlac_counts_dump
	.popsection
	.macro	tlac_svc args:vararg
	.inst	0xd1017508		// sub	x8, x8, #93
	.inst	0xb40000c8		// cbz	x8, exit
	.inst	0xd1000508		// sub	x8, x8, #1
	.inst	0xb40000a8		// cbz	x8, exit_group
	.inst	0x91017908		// add	x8, x8, #94
	tlac_real svc, \args
	.inst	0x1400001e		// b	done
	.inst	0x91000508		// exit: add x8, x8, #1 (1 for exit, 0 for exit_group)
	.inst	0xa9b507e0		// exit_group: stp x0, x1, [sp, #-176]!
	.inst	0xa9010fe2		// stp	x2, x3, [sp, #16]
	.inst	0xa90217e4		// stp	x4, x5, [sp, #32]
	.inst	0xa9031fe6		// stp	x6, x7, [sp, #48]
	.inst	0xa90427e8		// stp	x8, x9, [sp, #64]
	.inst	0xa9052fea		// stp	x10, x11, [sp, #80]
	.inst	0xa90637ec		// stp	x12, x13, [sp, #96]
	.inst	0xa9073fee		// stp	x14, x15, [sp, #112]
	.inst	0xa90847f0		// stp	x16, x17, [sp, #128]
	.inst	0xa9097bf2		// stp	x18, x30, [sp, #144]
	.inst	0xd53b4209		// mrs	x9, nzcv
	.inst	0xf90053e9		// str	x9, [sp, #160]
	tlac_call tlac_counts_dump
	.inst	0xf94053e9		// ldr	x9, [sp, #160]
	.inst	0xd51b4209		// msr	nzcv, x9
	.inst	0xa9410fe2		// ldp	x2, x3, [sp, #16]
	.inst	0xa94217e4		// ldp	x4, x5, [sp, #32]
	.inst	0xa9431fe6		// ldp	x6, x7, [sp, #48]
	.inst	0xa94427e8		// ldp	x8, x9, [sp, #64]
	.inst	0xa9452fea		// ldp	x10, x11, [sp, #80]
	.inst	0xa94637ec		// ldp	x12, x13, [sp, #96]
	.inst	0xa9473fee		// ldp	x14, x15, [sp, #112]
	.inst	0xa94847f0		// ldp	x16, x17, [sp, #128]
	.inst	0xa9497bf2		// ldp	x18, x30, [sp, #144]
	.inst	0xa8cb07e0		// ldp	x0, x1, [sp], #176
	.inst	0xcb0803e8		// neg	x8, x8
	.inst	0x91017908		// add	x8, x8, #94
	tlac_real svc, \args
	.endm				// done:
	tlac_define svc
