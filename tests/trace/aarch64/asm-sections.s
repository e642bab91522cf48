// Trace points in a section of the program's own, apart from the routine in .text; then
// .text is left an odd number of bytes long, extensions are turned off, and the file
// ends inside a section pushed onto the stack, in .bss.
	.arch	armv8-a+nofp+nosimd+nocrc
	.section .text.startup, "ax", %progbits
	.global	_start
_start:
	mov	x0, #1
	cbz	x0, 1f
	add	x0, x0, #2
1:	ret

	.text
	nop
	.byte	0x5a
	.pushsection .bss
	.skip	3
