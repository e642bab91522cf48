# tests/trace/x86_64/io-work.s: the traced part of io.c. io_work(n) = 3n, in 3n + 3 steps
# traced after every line with --labels: "xor" and "mov" once, the three lines before
# "jnz" each round, "jnz" once (when it falls through), never "ret".
	.text
	.globl	io_work
	.type	io_work, @function
io_work:
	xor	%eax, %eax
	mov	%rdi, %rcx
io_loop:	add	$1, %rax
	add	$2, %rax
	dec	%rcx
	jnz	io_loop
	ret
	.section .note.GNU-stack, "", @progbits
