# count-threads.s: two threads run the same loop of PASSES passes at once (a barrier
# starts them together), so that their trace points add to the same counters at the same
# time: no count may be lost. main joins them, prints "joined" and returns 0.
# count_threads.sh assembles it with --defsym PASSES=... for a longer race.
	.ifndef	PASSES
	.equ	PASSES, 10000
	.endif

	.section .rodata
text:
	.string	"joined"

	.bss
	.balign	8
barrier:
	.zero	64			# a pthread_barrier_t (32 bytes on RV64)

	.text
worker:
	addi	sp, sp, -16
	sd	ra, 8(sp)
	lla	a0, barrier
	call	pthread_barrier_wait
	li	t0, PASSES
1:	addi	t0, t0, -1
	bnez	t0, 1b
	li	a0, 0
	ld	ra, 8(sp)
	addi	sp, sp, 16
	ret

	.globl	main
main:
	addi	sp, sp, -32
	sd	ra, 24(sp)
	lla	a0, barrier
	li	a1, 0
	li	a2, 2
	call	pthread_barrier_init
	mv	a0, sp			# the first thread's ID at 0(sp)
	li	a1, 0
	lla	a2, worker
	li	a3, 0
	call	pthread_create
	bnez	a0, .Lfailed
	addi	a0, sp, 8		# the second's at 8(sp)
	li	a1, 0
	lla	a2, worker
	li	a3, 0
	call	pthread_create
	bnez	a0, .Lfailed
	ld	a0, 0(sp)
	li	a1, 0
	call	pthread_join
	ld	a0, 8(sp)
	li	a1, 0
	call	pthread_join
	lla	a0, text
	call	puts
	li	a0, 0
	ld	ra, 24(sp)
	addi	sp, sp, 32
	ret
.Lfailed:
	call	abort
