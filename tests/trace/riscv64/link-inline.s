# link-inline.s: a function in a COMDAT group, as a C++ inline function is; count_checks.sh
# links it twice. The kit's records go into the group, so the linker keeps one copy of
# them with the one copy of the code.
	.section .text.twice,"axG",@progbits,twice,comdat
	.globl	twice
	.weak	twice
twice:
	add	a0, a0, a0
	ret
