@ Thumb adr to a label that tracing puts beyond adr.w's 4095 bytes: the far form must reach it.
	.syntax unified
	.thumb
	.text
	.global _start
	.thumb_func
_start:
	adr r1, .Ldata
	ldr r0, [r1]
	b .Lexit
	.rept 300
	nop
	.endr
	.align 2
.Ldata:
	.word 42
.Lexit:
	movs r7, #1
	svc #0
