@ tests/trace/arm/count-exits.s: the ways out of a program without the C library, for the
@ count kit's hook on svc and swi. A write passes through the hook first: every register
@ but r0 and the flags must come back from it as they went in (status 1 if not). Then,
@ with no argument, the exit system call (r7 = 1, svc, ARM state) with status 3; with an
@ argument, exit_group (r7 = 248, swi, Thumb state) with status 4. The counts file must
@ be written on both ways out.
	.syntax	unified
	.arch	armv7-a
	.text
	.global	_start
	.arm
_start:
	ldr	r8, [sp]		@ argc, kept in r8 until the way out is chosen
	ldr	r1, =message
	mov	r2, #3
	mov	r3, #0x33
	mov	r4, #0x44
	mov	r5, #0x55
	mov	r6, #0x66
	mov	r9, #0x99
	mov	r10, #0xaa
	mov	r11, #0xbb
	mov	r12, #0xcc
	mov	lr, #0xee
	mov	r0, #1			@ standard output
	mov	r7, #4			@ write
	msr	APSR_nzcvq, #0xa0000000	@ N and C
	svc	#0
	mrs	r0, APSR
	and	r0, r0, #0xf8000000
	cmp	r0, #0xa0000000
	bne	.Lclobbered
	ldr	r0, =message
	cmp	r1, r0
	cmpeq	r2, #3
	cmpeq	r3, #0x33
	cmpeq	r4, #0x44
	cmpeq	r5, #0x55
	cmpeq	r6, #0x66
	cmpeq	r7, #4
	cmpeq	r9, #0x99
	cmpeq	r10, #0xaa
	cmpeq	r11, #0xbb
	cmpeq	r12, #0xcc
	cmpeq	lr, #0xee
	bne	.Lclobbered
	cmp	r8, #1
	bgt	.Lgroup
	mov	r0, #3
	mov	r7, #1			@ exit
	svc	#0
.Lgroup:
	blx	group
.Lclobbered:
	mov	r0, #1
	mov	r7, #1
	svc	0
	.ltorg

	.thumb
	.type	group, %function
	.thumb_func
group:
	movs	r0, #4
	movs	r7, #248		@ exit_group
	swi	0

	.data
message:
	.ascii	"ok\n"
