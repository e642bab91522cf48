#!/usr/bin/env bash
# Files that assembly pulls in with .include, through tlac-cc: traced as the includer is, so
# that the report has their lines with the counts that callgrind (x86-64) or qemu-user
# (AArch64) sees run in the untraced program, a routine never run at 0 rather than missing; and where tlac-cc cannot follow an
# include, the summary says that the file's lines are in no record and no percentage.
# Usage: include_test.sh TLAC_CC TLAC_REPORT
set -u
tlac_cc=$(realpath "$1")
report=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../checks.sh"
[ "$(uname -m)" = x86_64 ] || { echo "SKIP: x86-64 programs run natively only"; exit 77; }
for tool in gcc valgrind addr2line; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
work=$(mktemp -d)
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export TLAC_CC_CACHE=$work/cache
mkdir lib

# main.s pulls in lib/parts.s (found through -Wa,-Ilib, as GNU as finds it), which pulls in a
# file of macros only. twice runs 5 times, its add 4; never is never called.
cat >main.s <<'S'
	.text
	.globl	main
main:
	push	%rbx
	mov	$5, %ebx
	xor	%eax, %eax
1:	mov	%ebx, %edi
	call	twice
	dec	%ebx
	jnz	1b
	pop	%rbx
	ret
	.include "parts.s"	# the routines
	.section .note.GNU-stack,"",@progbits
S
cat >lib/parts.s <<'S'
# Routines that main.s pulls in: one run, one never.
	.include "macros.s"
	.globl	twice
twice:
	double	%edi
	cmp	$3, %edi
	jb	2f
	add	%edi, %eax
2:	ret
	.globl	never
never:
	mov	$1, %eax
	ret
S
printf '\t.macro\tdouble reg\n\tadd\t\\reg, \\reg\n\t.endm\n' >lib/macros.s
# The same include with a statement after it on its line: the assembler reads the file,
# tlac-cc does not follow such an include.
sed 's/^\t\.include "parts.s".*/\t.include "parts.s"; nop/' main.s >hidden.s

# callgrind_lines PROGRAM: "FILE:LINE COUNT" for every line that PROGRAM ran, from callgrind's
# count of each instruction executed (every line here is one instruction).
callgrind_lines() {
    valgrind --tool=callgrind --dump-instr=yes --callgrind-out-file=cg.out "./$1" >/dev/null 2>&1
    perl -ne 'if ($skip) { $skip = 0; next } if (/^calls=/) { $skip = 1; next }
        if (/^(0x[0-9a-f]+|[+-]\d+|\*) .* (\d+)$/) {
            my ($at, $cost) = ($1, $2);
            if ($at =~ /^0x/) { $address = hex $at } elsif ($at ne "*") { $address += $at }
            $count{$address} += $cost }
        END { printf "0x%x %d\n", $_, $count{$_} for sort { $a <=> $b } keys %count }' cg.out >cg.addresses
    cut -d' ' -f1 cg.addresses | addr2line -e "$1" | paste -d' ' - <(cut -d' ' -f2 cg.addresses) |
        awk '$1 ~ /(main|parts)\.s:/ { sub(/.*\//, "", $1); sum[$1] += $2 } END { for (l in sum) print l, sum[l] }' |
        sort
}
# lcov_lines FILE: "FILE:LINE COUNT" for every line with code that FILE says ran.
lcov_lines() {
    awk -F'[:,]' '/^SF:/ { file = $2; sub(/.*\//, "", file) }
        /^DA:/ && $3 > 0 { print file ":" $2, $3 }' "$1" | sort
}

gcc -g -no-pie -Wa,-Ilib -o plain main.s || { fail "untraced build"; exit 1; }
./plain
plain_status=$?
callgrind_lines plain >expected
check "callgrind sees lines of parts.s run" grep -q '^parts\.s:' expected

for form in count step; do
    before=()
    [ $form = step ] && before=(--before)
    "$tlac_cc" --$form "${before[@]}" gcc -Wa,-Ilib -o $form main.s 2>build.$form.err
    check "$form: built" [ -x $form ]
    TLAC_COUNTS=$form.counts ./$form 2>$form.steps
    check "$form: the untraced program's status" [ $? -eq $plain_status ]
    data=$form.counts
    [ $form = step ] && data=$form.steps
    "$report" --lcov $form.info $form $data >$form.summary
    check "$form: the included lines have callgrind's counts" diff expected <(lcov_lines $form.info)
    # never's two lines are in the record of parts.s at 0.
    check "$form: never's lines have code and ran 0 times" sh -c "
        sed -n '/^SF:.*lib\/parts\.s$/,/^end_of_record/p' $form.info | grep -qx 'DA:12,0' &&
        sed -n '/^SF:.*lib\/parts\.s$/,/^end_of_record/p' $form.info | grep -qx 'DA:13,0'"
    check "$form: the summary counts parts.s" grep -qE '^ +7 +5 +71\.4%  lib/parts\.s$' $form.summary
    check "$form: nothing left out" sh -c "! grep -q 'left out' $form.summary"
done

# The include not followed: the program is the same, the summary names what it leaves out.
"$tlac_cc" --count gcc -Wa,-Ilib -o hidden hidden.s 2>build.hidden.err
TLAC_COUNTS=hidden.counts ./hidden
check "hidden: the untraced program's status" [ $? -eq $plain_status ]
"$report" --lcov hidden.info hidden hidden.counts >hidden.summary
check "hidden: parts.s has no record" sh -c "! grep -q '^SF:.*parts\.s$' hidden.info"
check "hidden: the summary says its lines are in no percentage" \
    grep -qx 'left out, no trace point: lib/parts.s: its lines are in no record and no percentage' hidden.summary

# A file of that name in the working folder comes before the -I folders, for as and for us.
sed 's/^2:\tret$/2:\tinc\t%eax\n\tret/' lib/parts.s >parts.s
gcc -Wa,-Ilib -o near.plain main.s && ./near.plain
near_status=$?
check "the working folder's parts.s changes the program" [ $near_status -ne $plain_status ]
"$tlac_cc" --count gcc -Wa,-Ilib -o near main.s 2>build.near.err
TLAC_COUNTS=near.counts ./near
check "the working folder's parts.s: the untraced program's status" [ $? -eq $near_status ]
"$report" --lcov near.info near near.counts >near.summary
check "the working folder's parts.s is in the report" grep -qE '  parts\.s$' near.summary
rm parts.s

# An include that the assembler cannot find fails as it does untraced, with its message.
printf '\t.include "absent.s"\n' >absent.s.in && mv absent.s.in absent_main.s
"$tlac_cc" --count gcc -c -o absent.o absent_main.s 2>absent.err
check "a missing include fails the build" [ ! -e absent.o ]
check "with the assembler's message at the user's line" grep -q "absent_main.s:1: Error: can't open absent.s" absent.err

## AArch64 under qemu-user: the included lines against the instructions that qemu, one at a
## time, sees run in the untraced program.
if command -v aarch64-linux-gnu-gcc >/dev/null && command -v qemu-aarch64 >/dev/null &&
    command -v aarch64-linux-gnu-addr2line >/dev/null; then
    mkdir a64 a64/lib && cd a64 || exit 1
    cat >main.s <<'S'
	.text
	.globl	main
	.type	main, %function
main:
	stp	x29, x30, [sp, #-16]!
	mov	w19, #5
	mov	w0, #0
1:	mov	w1, w19
	bl	twice
	subs	w19, w19, #1
	b.ne	1b
	ldp	x29, x30, [sp], #16
	ret
	.include "parts.s"	// the routines
	.section .note.GNU-stack,"",%progbits
S
    cat >lib/parts.s <<'S'
// Routines that main.s pulls in: one run, one never.
	.globl	twice
twice:
	add	w1, w1, w1
	cmp	w1, #3
	b.lo	2f
	add	w0, w0, w1
2:	ret
	.globl	never
never:
	mov	w0, #1
	ret
S
    aarch64-linux-gnu-gcc -g -static -Wa,-Ilib -o plain main.s || fail "aarch64: untraced build"
    qemu-aarch64 -singlestep -d exec,nochain -D exec.log ./plain
    a64_status=$?
    sed -n 's/^Trace [0-9]*: 0x[0-9a-f]* \[[0-9a-f]*\/\([0-9a-f]*\)\/.*/0x\1/p' exec.log |
        sort | uniq -c | awk '{ print $2, $1 }' >exec.addresses
    cut -d' ' -f1 exec.addresses | aarch64-linux-gnu-addr2line -e plain |
        paste -d' ' - <(cut -d' ' -f2 exec.addresses) |
        awk '$1 ~ /(main|parts)\.s:/ { sub(/.*\//, "", $1); sum[$1] += $2 } END { for (l in sum) print l, sum[l] }' |
        sort >expected
    check "aarch64: qemu sees lines of parts.s run" grep -q '^parts\.s:' expected
    "$tlac_cc" --count aarch64-linux-gnu-gcc -static -Wa,-Ilib -o count main.s 2>build.err
    TLAC_COUNTS=count.counts qemu-aarch64 ./count
    check "aarch64: the untraced program's status" [ $? -eq $a64_status ]
    "$report" --lcov count.info count count.counts >count.summary
    check "aarch64: the included lines have qemu's counts" diff expected <(lcov_lines count.info)
    check "aarch64: never's lines have code and ran 0 times" sh -c "
        sed -n '/^SF:.*lib\/parts\.s$/,/^end_of_record/p' count.info | grep -qx 'DA:11,0' &&
        sed -n '/^SF:.*lib\/parts\.s$/,/^end_of_record/p' count.info | grep -qx 'DA:12,0'"
    cd .. || exit 1
fi

echo "include: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
