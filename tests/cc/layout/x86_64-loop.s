# jrcxz and loop, a byte offset alone, out of reach once traced (each repetition of the add
# gets a trace point).
	.text
	.globl	pick
	.type	pick, @function
pick:	movq	%rdi, %rcx
	movl	$10, %eax
	jrcxz	1f
	movl	$3, %ecx
0:	.rept	30
	addl	$0, %eax
	.endr
	loop	0b
	movl	$11, %eax
1:	ret
	.size	pick, .-pick
	.section .note.GNU-stack,"",@progbits
