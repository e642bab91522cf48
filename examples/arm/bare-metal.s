@ examples/arm/bare-metal.s: a Cortex-M3 image with no OS, for the count kit's counts
@ in RAM and trace/arm/dump-counts.gdb. It turns on the trap for unaligned accesses, runs
@ a loop, a call and an IT block, and stops in an untraced loop at done, where gdb reads
@ the counts. Each traced line ends in "@ = N": the count that the line must have
@ (traced with tlac --before --labels --it-blocks; a line inside the IT block gets no
@ trace point of its own).
	.syntax	unified
	.cpu	cortex-m3
	.thumb

	.section .vectors, "a"
	.word	0x20010000		@ the initial sp: the top of the RAM used
	.word	reset			@ reset
	.rept	14
	.word	fault			@ NMI, HardFault, MemManage, BusFault, UsageFault, ...
	.endr

	.text
	.type	reset, %function
	.thumb_func
	.global	reset
reset:
	ldr	r0, =0xe000ed14		@ = 1 CCR
	ldr	r1, [r0]		@ = 1
	orr	r1, r1, #8		@ = 1 UNALIGN_TRP: an unaligned access faults
	str	r1, [r0]		@ = 1
	movs	r0, #0			@ = 1
	movs	r1, #10			@ = 1
loop:	adds	r0, r0, r1		@ = 10
	subs	r1, r1, #1		@ = 10
	bne	loop			@ = 10
	bl	twice			@ = 1
	cmp	r0, #110		@ = 1
	ite	eq			@ = 1
	moveq	r2, #1
	movne	r2, #2
	.global	done
	.type	done, %function
done:					@ untraced: gdb stops here, r2 = 1 when all went right
	.inst.n	0xe7fe			@ b done

	.type	twice, %function
	.thumb_func
twice:
	lsls	r0, r0, #1		@ = 1
	bx	lr			@ = 1

	.type	fault, %function
	.thumb_func
fault:
	.inst.n	0xe7fe			@ b fault: a fault never reaches done
