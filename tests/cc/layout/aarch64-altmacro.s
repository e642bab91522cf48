// In the alternate macro mode (as pixman's NEON files are), with a macro of the program's
// own that takes %(expression) and LOCAL, and the instructions that the kit takes over.
	.altmacro
	.macro	plus r, n
	LOCAL	done
	cbz	\r, done
	add	\r, \r, #\n
done:
	.endm
	.text
	.globl	pick
	.type	pick, %function
pick:	ldr	x1, =10
	ldr	x2, .Lone
	add	x0, x0, x1
	plus	x2, %(1 - 1)
	tbz	x0, #0, 1f
	adr	x3, .Lone
	ldr	x2, [x3]
	b.ne	1f
	mov	x0, #0
1:	ret
	.size	pick, .-pick
.Lone:	.xword	1
	.noaltmacro
	.section .note.GNU-stack,"",%progbits
