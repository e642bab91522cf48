// count-threads.s: two threads run the same loop of PASSES passes at once (a barrier
// starts them together), so that their trace points add to the same counters at the
// same time. The trace points are the atomic ones (TLAC_ATOMIC: stadd, which
// qemu-aarch64 has), so that no count may be lost; kit_checks.sh measures the loss of
// the plain ones. main joins the threads, prints "joined" and returns 0.
	.set	TLAC_ATOMIC, 1
	.ifndef	PASSES
	.equ	PASSES, 10000
	.endif

	.section .rodata
text:
	.string	"joined"

	.bss
	.balign	8
barrier:
	.zero	64			// a pthread_barrier_t (32 bytes on AArch64)

	.text
worker:
	stp	x29, x30, [sp, #-16]!
	adrp	x0, barrier
	add	x0, x0, :lo12:barrier
	bl	pthread_barrier_wait
	movz	x9, #:abs_g1:PASSES
	movk	x9, #:abs_g0_nc:PASSES
1:	sub	x9, x9, #1
	cbnz	x9, 1b
	mov	x0, #0
	ldp	x29, x30, [sp], #16
	ret

	.global	main
main:
	stp	x29, x30, [sp, #-32]!
	mov	x29, sp
	adrp	x0, barrier
	add	x0, x0, :lo12:barrier
	mov	x1, #0
	mov	w2, #2
	bl	pthread_barrier_init
	add	x0, sp, #16		// the two thread IDs
	mov	x1, #0
	adr	x2, worker
	mov	x3, #0
	bl	pthread_create
	add	x0, sp, #24
	mov	x1, #0
	adr	x2, worker
	mov	x3, #0
	bl	pthread_create
	ldr	x0, [sp, #16]
	mov	x1, #0
	bl	pthread_join
	ldr	x0, [sp, #24]
	mov	x1, #0
	bl	pthread_join
	adrp	x0, text
	add	x0, x0, :lo12:text
	bl	puts
	mov	w0, #0
	ldp	x29, x30, [sp], #32
	ret
