# Assemble-only: trace points in sections other than .text, between .pushsection and
# .popsection and inside CFI, so the macro's call reaches the routine in .text through a
# relocation; the file ends in .bss.
	.section .text.unlikely,"ax",@progbits
	.globl	cold_path
	.type	cold_path, @function
cold_path:
	.cfi_startproc
	push	%rbx
	.cfi_def_cfa_offset 16
	.cfi_offset %rbx, -16
	mov	%rdi, %rbx
	.pushsection .text.hot,"ax",@progbits
hot_path:	lea	1(%rdi), %rax
	ret
	.popsection
	call	hot_path
	add	%rbx, %rax
	pop	%rbx
	.cfi_def_cfa_offset 8
	ret
	.cfi_endproc
	.size	cold_path, . - cold_path

	.bss
	.lcomm	scratch, 64
