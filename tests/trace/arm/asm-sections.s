@ Trace points in code sections other than .text, in the program's own .pushsection, and
@ between a .previous pair: the trace point's scratch section must leave the section
@ stack and the previous section as they were. The .if lines fail to resolve, or fail,
@ if a label lands in another section.
	.syntax	unified
	.section .rodata
first:
	.word	1
	.text
	.arm
	mov	r0, r1
	.previous
second:
	.word	2
	.if	second - first != 4
	.error	"the previous section changed"
	.endif
	.previous
	mov	r0, r2
	.pushsection .text.cold, "ax", %progbits
	.thumb
cold:	adds	r0, r0, #1
	bx	lr
	.pushsection .rodata
third:
	.word	3
	.popsection
	subs	r0, r0, #1
	.popsection
	.arm
	mov	r0, r3
	.previous
	.if	third - first != 8
	.error	"the section stack changed"
	.endif
	.thumb
	subs	r0, r0, #2
	.text	1
	.arm
	mov	r0, r4
