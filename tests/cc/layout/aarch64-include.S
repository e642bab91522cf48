// A .S file whose table comes from a header: cpp's markers, with their flags, around it.
#define STRIDE 3
	.text
	.globl	pick
	.type	pick, %function
pick:	adr	x1, 0f
	add	x1, x1, x0, lsl #STRIDE
	br	x1
	.align	3
0:
#include "aarch64-entries.h"
	.size	pick, .-pick
	.section .note.GNU-stack,"",%progbits
