/* lea, lea with a scaled index, jmp *: slots of 8 bytes that .org checks, as libffi's unix64.S. */
#define E(BASE, X) .balign 8; .org BASE + X * 8
	.text
	.globl	pick
	.type	pick, @function
pick:	leaq	0f(%rip), %r11
	leaq	(%r11, %rdi, 8), %r11
	jmp	*%r11
	.balign	8
0:
E(0b, 0)
	movl	$10, %eax
	ret
E(0b, 1)
	movl	$11, %eax
	ret
	.size	pick, .-pick
	.section .note.GNU-stack,"",@progbits
