# tests/trace/x86_64/count-branches.s: a program for the count kit, on raw system calls, one
# instruction a line. Each kind of line whose count a trace point after it gets wrong: a
# conditional branch taken some rounds, jmp, call and ret, a label reached only by a jump,
# a loop with its first instruction on the label's line, and Intel syntax. Exits with 0 by
# exit_group (231) when every check held, else with the failed checks' bits.
	.text
	.globl	_start
_start:
	xor	%ebx, %ebx		# the failed checks
	mov	$40, %ecx
	xor	%eax, %eax
	xor	%edx, %edx
1:
	test	$3, %ecx		# a branch taken three rounds in four
	jnz	2f
	inc	%edx			# every fourth round
	jmp	3f
2:
	inc	%eax			# reached only by the jump
3:
	dec	%ecx
	jnz	1b
	cmp	$30, %eax
	je	4f
	or	$1, %ebx
4:
	cmp	$10, %edx
	je	5f
	or	$2, %ebx
5:
	mov	$7, %edi
	call	triangle		# 28
	cmp	$28, %eax
	je	6f
	or	$4, %ebx
6:
	call	intel_part
	cmp	$12, %eax
	je	7f
	or	$8, %ebx
7:
	# Flags across the trace points: a compare read three lines later.
	mov	$3, %eax
	cmp	$5, %eax
	mov	$9, %ecx
	cmovb	%ecx, %eax
	cmp	$9, %eax
	je	8f
	or	$16, %ebx
8:
	mov	%ebx, %edi		# exit block
	mov	$231, %eax		# exit block
	syscall				# exit block

# triangle(n) = n + (n - 1) + ... + 1, by a loop whose first instruction is on its label line.
triangle:
	xor	%eax, %eax
tri_loop:	add	%edi, %eax
	dec	%edi
	jnz	tri_loop
	ret

	.intel_syntax noprefix
# intel_part() = 12: 4 rounds of adding 3.
intel_part:
	xor	eax, eax
	mov	ecx, 4
intel_loop:
	add	eax, 3
	loop	intel_loop
	ret
	.att_syntax prefix
	.section .note.GNU-stack, "", @progbits
