@ prog-thumb.s: a program that runs in Thumb state only, so that the kit's step.s brings
@ its Thumb-only routine (the one an M-profile file gets). It adds 10 down to 1, checks
@ across trace points that registers, lr, sp, the stack and the flags survive, writes
@ "ok" or "clobbered", and exits with 55 plus a bit for each thing clobbered.
@
@ Steps, by hand (one per executed traced line; `loop:` is a label line):
@   _start to bne: 2 movs, subs x10, bne once (taken 9 times)          13
@   loads and moves, r2-r6 and r8-r12, movs r7, mov lr                 12
@   push and the canary: ldr, push                                      2
@   flags: cmp, the it ne block (after orrne), cmp, the it pl block     4
@   checksum: 9 eors/eor, ldr, cmp, it ne block                        12
@   lr: ldr, cmp, it ne block                                           3
@   stack: pop, ldr, cmp, it ne block                                   4
@   sp: mov, mov, cmp, it ne block                                      4
@   result: cmp r7, ite eq block, movs, mov, movs, adds, svc            7
@   exit: adds, movs (svc: never returns)                               2
@ plain 63; with --labels, adds on the loop line ten times more: 73.
	.syntax	unified
	.arch	armv7-a
	.thumb
	.text
	.global	_start
	.thumb_func
_start:
	movs	r0, #0			@ the sum
	movs	r1, #10			@ the next number to add
loop:	adds	r0, r0, r1
	subs	r1, r1, #1
	bne	loop
	ldr	r2, =0x22222222
	ldr	r3, =0x33333333
	ldr	r4, =0x44444444
	ldr	r5, =0x55555555
	ldr	r6, =0x66666666
	ldr	r8, =0x88888888
	ldr	r9, =0x99999999
	ldr	r10, =0xaaaaaaaa
	ldr	r11, =0xbbbbbbbb
	ldr	r12, =0xcccccccc
	movs	r7, #0			@ a bit for each thing clobbered
	mov	lr, r4
	ldr	r1, =0x5eed5eed		@ a canary on the stack
	push	{r1}
	cmp	r0, #55			@ Z and C set: they must reach the it block
	it	ne
	orrne	r7, r7, #1
	cmp	r0, #56			@ N set, C clear
	it	pl
	orrpl	r7, r7, #2
	eor	r1, r2, r3
	eor	r1, r1, r4
	eor	r1, r1, r5
	eor	r1, r1, r6
	eor	r1, r1, r8
	eor	r1, r1, r9
	eor	r1, r1, r10
	eor	r1, r1, r11
	eor	r1, r1, r12
	ldr	r2, =0xaaaaaaaa		@ all ten xor'ed together
	cmp	r1, r2
	it	ne
	orrne	r7, r7, #4
	ldr	r1, =0x44444444
	cmp	lr, r1
	it	ne
	orrne	r7, r7, #8
	pop	{r1}
	ldr	r2, =0x5eed5eed
	cmp	r1, r2
	it	ne
	orrne	r7, r7, #16
	mov	r1, sp
	mov	r2, sp
	cmp	r1, r2
	it	ne
	orrne	r7, r7, #32
	cmp	r7, #0
	ite	eq
	ldreq	r1, =ok
	ldrne	r1, =clobbered
	movs	r2, #ok_end - ok
	mov	r5, r7			@ the faults, while r7 holds the call number
	movs	r0, #1
	adds	r7, r0, #3		@ write
	svc	#0
	adds	r0, r5, #55
	movs	r7, #1			@ exit
	svc	#0
	.ltorg

	.data
ok:	.ascii	"ok\n"
ok_end:
clobbered:
	.ascii	"clobbered\n"
