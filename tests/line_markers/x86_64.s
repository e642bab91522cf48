# Sums 10 down to 1; one instruction a line, as the line checks need.
	.text
	.globl	_start
_start:
	mov	$10, %ecx
	xor	%eax, %eax

loop:	add	%ecx, %eax	# a label line
	dec	%ecx
	# a comment line
	.p2align 0
	jnz	loop
1:	lea	buf(%rip), %rdi
	rep
	stosb
	lock
	incl	buf(%rip)
# A TLS sequence that ld rewrites as a whole; the bytes of .value prefix the call.
	data16	leaq	tls@tlsgd(%rip), %rdi
	.value	0x6666
	rex64
	call	__tls_get_addr@PLT
	mov	$60, %eax
	syscall
	.data
buf:	.zero 16
	.section .tbss,"awT",@nobits
tls:	.zero 4
