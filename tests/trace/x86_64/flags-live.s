# Status flags that live across a block's first instruction, in each way that flow can carry
# them: a trace point there that wrote the flags would change the exit status (0 untraced).
# Each case leaves %ebx alone if the flags survived, or adds its bit.
	.text
	.globl	_start
_start:
	xor	%ebx, %ebx
	# 1: across a label that a jump refers to, the branch after it reads ZF.
	mov	$1, %eax
	cmp	$1, %eax
	jmp	.Lone
.Lone:
	je	.Lone_ok
	or	$1, %ebx
.Lone_ok:
	# 2: a flag set before a call, read after it (hand-written code owes no psABI).
	mov	$2, %eax
	cmp	$2, %eax
	call	keep
	je	.Ltwo_ok
	or	$2, %ebx
.Ltwo_ok:
	# 3: CF through inc, which leaves CF as it was, into adc at a referenced label.
	mov	$-1, %eax
	add	$1, %eax
	inc	%ecx
	jmp	.Lthree
.Lthree:
	mov	$0, %eax
	adc	$0, %eax
	cmp	$1, %eax
	je	.Lthree_ok
	or	$4, %ebx
.Lthree_ok:
	# 4: a loop whose test sets the flags at its end and reads them at its head.
	mov	$3, %ecx
	cmp	$0, %ecx
.Lfour:
	jz	.Lfour_done
	dec	%ecx
	jmp	.Lfour
.Lfour_done:
	test	%ecx, %ecx
	jz	.Lfour_ok
	or	$8, %ebx
.Lfour_ok:
	# 5: a return that hands the flags to its caller.
	call	set_zero
	je	.Lfive_ok
	or	$16, %ebx
.Lfive_ok:
	# 6: setcc and cmovcc after a leader; a jump through a register to a label.
	mov	$5, %eax
	cmp	$5, %eax
	lea	.Lsix(%rip), %rdx
	jmp	*%rdx
.Lsix:
	sete	%al
	movzbl	%al, %eax
	cmp	$1, %eax
	je	.Lsix_ok
	or	$32, %ebx
.Lsix_ok:
	# 7: the flags reach a jump through a register at a block's first instruction.
	lea	.Lseven(%rip), %rdx
	mov	$7, %eax
	cmp	$7, %eax
	jmp	.Lseven_go
.Lseven_go:
	jmp	*%rdx
.Lseven:
	je	.Lseven_ok
	or	$64, %ebx
.Lseven_ok:
	mov	%ebx, %edi
	mov	$60, %eax
	syscall
keep:
	ret
set_zero:
	xor	%eax, %eax
	ret
	.section .note.GNU-stack,"",@progbits
