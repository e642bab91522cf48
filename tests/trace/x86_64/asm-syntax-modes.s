# Assemble-only: Intel syntax with register prefixes, then AT&T without them, which is the
# mode the file ends in; the routine included after it must still assemble in its own.
	.text
	.globl	modes
modes:
	.intel_syntax prefix
	mov	%rax, [%rdi + 8]
	lea	%rcx, [%rax + %rax * 2]
	.att_syntax noprefix
	add	rcx, rax
	ret
