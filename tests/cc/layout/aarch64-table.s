// gcc's switch table of signed byte offsets, as it writes it at -O2: the kit refuses it at
// its br, since an entry pushed past 127 by trace points would still assemble.
	.text
	.globl	pick
	.type	pick, %function
pick:	adrp	x1, .Ltable
	add	x1, x1, :lo12:.Ltable
	ldrb	w1, [x1, w0, uxtw]
	adr	x2, .Lbase
	add	x1, x2, w1, sxtb #2
	br	x1
.Lbase:
.L0:	mov	w0, #10
	ret
.L1:	mov	w0, #11
	ret
	.size	pick, .-pick
	.section .rodata
.Ltable:
	.byte	(.L0 - .Lbase) / 4
	.byte	(.L1 - .Lbase) / 4
	.section .note.GNU-stack,"",%progbits
