/* tests/trace/x86_64/cpp.S: a program for the count kit that goes through cpp first. Its
 * defines and comments take lines out and its macro spans two, so the lines of cpp's
 * output drift from this file's unless its line markers are followed. Exits with 0. */
#define SYS_EXIT 60
#define ROUNDS 12

/* A step of the loop, on two lines of this file. */
#define STEP(reg) \
	add	$2, reg

	.text
	.globl	_start
_start:
	xor	%eax, %eax
	mov	$ROUNDS, %ecx
1:
	STEP(%eax)
	dec	%ecx
	jnz	1b
	cmp	$2 * ROUNDS, %eax	/* exit block */
	setne	%dil			/* exit block: 0 when the sum came out right */
	movzbl	%dil, %edi		/* exit block */
	mov	$SYS_EXIT, %eax		/* exit block */
	syscall				/* exit block */
	.section .note.GNU-stack, "", @progbits
