# The jump into a table of code in Intel syntax.
	.intel_syntax noprefix
	.text
	.globl	pick
	.type	pick, @function
pick:	lea	r11, [rip + 0f]
	lea	r11, [r11 + rdi*8]
	jmp	r11
	.balign	8
0:	mov	eax, 10
	ret
	.balign	8
	mov	eax, 11
	ret
	.size	pick, .-pick
	.section .note.GNU-stack,"",@progbits
