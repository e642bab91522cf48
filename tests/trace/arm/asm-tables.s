@ Branch tables that must follow their branch: Thumb-2 tbb and tbh, and gcc's ARM-state
@ switch, addls pc, pc, rm, lsl #2 and a table of b, and ldrls pc, [pc, rm, lsl #2]
@ and a table of words. The .if lines fail if anything lands between a branch and its
@ table or between the entries.
	.syntax	unified
	.arch	armv7-a
	.text
	.thumb
	.thumb_func
bytes:
	cmp	r0, #1
	bhi	.Lbytes_out
.Ltbb:
	tbb	[pc, r0]
.Ltbb_table:
	.byte	(.Lbyte0 - .Ltbb_table) / 2
	.byte	(.Lbyte1 - .Ltbb_table) / 2
	.p2align 1
.Lbyte0:
	movs	r0, #10
	b	.Lbytes_out
.Lbyte1:
	movs	r0, #11
.Lbytes_out:
	bx	lr
	.if	.Ltbb_table - .Ltbb != 4
	.error	"the table does not follow tbb"
	.endif
	.thumb_func
halves:
.Ltbh:
	TBH	[PC, r1, LSL #1]
.Ltbh_table:
	.short	(.Lhalf0 - .Ltbh_table) / 2
	.short	(.Lhalf1 - .Ltbh_table) / 2
.Lhalf0:
	movs	r0, #20
	bx	lr
.Lhalf1:
	movs	r0, #21
	bx	lr
	.if	.Ltbh_table - .Ltbh != 4
	.error	"the table does not follow tbh"
	.endif

	.arm
switch:
	cmp	r0, #2
.Ladd:
	addls	pc, pc, r0, asl #2
	b	.Lcase_default
.Lb_table:
	b	.Lcase0
.Lb_entry1:
	B	.Lcase1
	b	.Lcase2
.Lcase0:
	mov	r0, #10
	bx	lr
.Lcase1:
	mov	r0, #11
	bx	lr
.Lcase2:
	mov	r0, #12
	bx	lr
.Lcase_default:
	mov	r0, #99
	bx	lr
	.if	.Lb_table - .Ladd != 8 || .Lb_entry1 - .Lb_table != 4
	.error	"the table of b moved"
	.endif
words:
	cmp	r0, #1
.Lldr:
	ldrls	pc, [pc, r0, lsl #2]
	b	.Lcase_default
.Lword_table:
	.word	.Lcase0
	.word	.Lcase1
	.if	.Lword_table - .Lldr != 8
	.error	"the table of words moved"
	.endif
