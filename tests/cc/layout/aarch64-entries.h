// The entries of the table in aarch64-include.S, which cpp brings in with its markers.
	mov	w0, #10
	ret
	mov	w0, #11
	ret
