# bench/count_candidates.s: the x86-64 count trace points that bench/count races against the
# kit's own (trace/x86_64/count.s), each a macro of its own for tlac -n. All of them keep
# every register, the flags and the red zone, and survive a signal between any two of their
# instructions. Each records itself as the kit does, so the data side costs the same.
	.macro	TLAC_RECORD n
	.pushsection tlac_counts, "aw?", @progbits
	.balign	8
	.quad	.Lcand_point\n
.Lcand_counter\n:
	.quad	0
	.popsection
	.endm

# mov instead of push and pop: %rsp 8 lower is enough to keep a signal frame off the slot
# 136 bytes below the program's %rsp.
	.macro	CAND_MOV
.Lcand_point\@:
	lea	-8(%rsp), %rsp
	mov	%rax, -128(%rsp)
	mov	.Lcand_counter\@(%rip), %rax
	lea	1(%rax), %rax
	mov	%rax, .Lcand_counter\@(%rip)
	mov	-128(%rsp), %rax
	lea	8(%rsp), %rsp
	TLAC_RECORD \@
	.endm

# lahf/seto: the flags kept in %rax, so that incq may change them.
	.macro	CAND_LAHF
.Lcand_point\@:
	lea	-128(%rsp), %rsp
	push	%rax
	lahf
	seto	%al
	incq	.Lcand_counter\@(%rip)
	add	$0x7f, %al			# OF again from %al
	sahf
	pop	%rax
	lea	128(%rsp), %rsp
	TLAC_RECORD \@
	.endm

# The same with lock incq is the kit's own TLAC_ATOMIC form.

# pushfq/popfq around incq.
	.macro	CAND_PUSHF
.Lcand_point\@:
	lea	-128(%rsp), %rsp
	pushfq
	incq	.Lcand_counter\@(%rip)
	popfq
	lea	128(%rsp), %rsp
	TLAC_RECORD \@
	.endm
