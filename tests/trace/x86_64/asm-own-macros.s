# Assemble-only: the program's own macros and repeat blocks hold instruction lines, so
# trace points land inside their bodies, next to the program's \@ and numeric labels;
# the file ends in .altmacro mode.
	.macro	clamp reg, limit
	cmp	\limit, \reg
	jbe	.Lok\@
	mov	\limit, \reg
.Lok\@:
	.endm

	.text
	.globl	macros
macros:
	clamp	%rax, %rdi
	.rept	3
	inc	%rax
1:	dec	%rsi
	jnz	1b
	.endr
	test	%rax, %rax
	jz	1f
	clamp	%rax, %rsi
1:
	ret
	.altmacro
