# prog.s: adds the numbers 10 down to 1 and exits with the sum (55) as its status.
	.text
	.global	_start
_start:
	xor	%edi, %edi	# the sum
	mov	$10, %ecx	# the next number to add
loop:	add	%ecx, %edi
	dec	%ecx		# sets the flags that jnz reads
	jnz	loop
	mov	$60, %eax	# exit, with %edi as the status
	syscall
