# Assemble-only: the file leaves the assembler in 32-bit mode, as one that ends with a
# compat-mode stub would (trace points in 32-bit code itself are not supported: the
# macro's bytes decode differently there); the routine included after it is 64-bit code.
	.text
	.globl	wide
wide:
	mov	%rdi, %rax
	shl	$32, %rax
	ret
	.data
	.code32
