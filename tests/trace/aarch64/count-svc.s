// count-svc.s: the exit hook that the count and hit kits put on svc, in a program
// without the C library. Every x register but x0 and x8 holds a value of its own
// across a getpid and a write svc, which the hook must pass through untouched (the
// write's arguments x1 and x2 too), and so do the flags (N and V set, Z and C clear);
// so across the trace points. It prints "ok" and ends with exit_group (94), status 7;
// a clobbered register or flag makes it print "clobbered" and end with status 1.
	.equ	SYS_write, 64
	.equ	SYS_exit_group, 94
	.equ	SYS_getpid, 172

	.section .rodata
ok:
	.ascii	"ok\n"
clobbered:
	.ascii	"clobbered\n"

	.text
	.global	_start
_start:
	// xN holds N * 0x0101010101010101, built without the flags.
	.irp	n, 1,2,3,4,5,6,7,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30
	mov	x\n, #(\n * 0x0101)
	movk	x\n, #(\n * 0x0101), lsl #16
	movk	x\n, #(\n * 0x0101), lsl #32
	movk	x\n, #(\n * 0x0101), lsl #48
	.endr
	mov	x8, #0x90000000		// N and V
	msr	nzcv, x8
	mov	x8, #SYS_getpid
	svc	#0
	b.pl	.Lclobbered		// N
	b.eq	.Lclobbered		// Z
	b.cs	.Lclobbered		// C
	b.vc	.Lclobbered		// V
	cmp	x8, #SYS_getpid
	b.ne	.Lclobbered
	.irp	n, 1,2,3,4,5,6,7,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30
	mov	x0, #(\n * 0x0101)
	movk	x0, #(\n * 0x0101), lsl #16
	movk	x0, #(\n * 0x0101), lsl #32
	movk	x0, #(\n * 0x0101), lsl #48
	cmp	x\n, x0
	b.ne	.Lclobbered
	.endr
	mov	x0, #1			// standard output
	adrp	x1, ok
	add	x1, x1, :lo12:ok
	mov	x2, #3
	mov	x8, #SYS_write
	svc	0
	cmp	x8, #SYS_write
	b.ne	.Lclobbered
	cmp	x2, #3
	b.ne	.Lclobbered
	adrp	x0, ok
	add	x0, x0, :lo12:ok
	cmp	x1, x0
	b.ne	.Lclobbered
	mov	x0, #7
	mov	x8, #SYS_exit_group
	svc	#0

.Lclobbered:
	mov	x0, #1
	adrp	x1, clobbered
	add	x1, x1, :lo12:clobbered
	mov	x2, #10
	mov	x8, #SYS_write
	svc	#0
	mov	x0, #1
	mov	x8, #SYS_exit_group
	svc	#0
