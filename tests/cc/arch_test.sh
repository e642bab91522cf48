#!/usr/bin/env bash
# tlac-cc gives tlac --arch, so that block leaders follow the rules of the target alone: a
# macro named as another architecture's straight-line instruction (RISC-V's ld) that jumps
# ends its block on x86-64, and the lines after it get callgrind's counts of the untraced
# program, not those of the line before them. The rules of all architectures at once (tlac
# without --arch, run here through a wrapper that drops it) take ld for a load and count the
# add that never runs as often as the jump.
# Usage: arch_test.sh TLAC_CC TLAC_REPORT
set -u
tlac_cc=$(realpath "$1")
report=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../checks.sh"
[ "$(uname -m)" = x86_64 ] || { echo "SKIP: x86-64 programs run natively only"; exit 77; }
for tool in gcc valgrind addr2line perl; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export TLAC_CC_CACHE=$work/cache

# Line 12, the add, never runs: ld jumps over it.
cat >main.s <<'S'
# A macro whose name the rules of all architectures read as RISC-V's ld, a load that runs
# straight on; here it jumps, so the add after it never runs.
	.macro	ld target
	jmp	\target
	.endm
	.text
	.globl	main
main:
	mov	$5, %ecx
	xor	%eax, %eax
1:	ld	2f
	add	$100, %eax
2:	dec	%ecx
	jnz	1b
	ret
	.section .note.GNU-stack,"",@progbits
S

# callgrind_lines PROGRAM: "main.s:LINE COUNT" for every line that PROGRAM ran, from callgrind's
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
        awk '$1 ~ /main\.s:/ { sub(/.*\//, "", $1); sum[$1] += $2 } END { for (l in sum) print l, sum[l] }' |
        sort
}
# lcov_lines FILE: "main.s:LINE COUNT" for every line that FILE says ran.
lcov_lines() {
    awk -F'[:,]' '/^SF:/ { file = $2; sub(/.*\//, "", file) }
        /^DA:/ && $3 > 0 { print file ":" $2, $3 }' "$1" | sort
}

gcc -g -no-pie -o plain main.s || { fail "untraced build"; exit 1; }
callgrind_lines plain >expected
check "callgrind: the add never runs" sh -c "! grep -q '^main\.s:12 ' expected"
check "callgrind: the loop runs 5 times" grep -qx 'main.s:13 5' expected

"$tlac_cc" --count gcc -o count main.s 2>build.err
check "built" [ -x count ]
TLAC_COUNTS=count.counts ./count
check "the untraced program's status" [ $? -eq 0 ]
"$report" --lcov count.info count count.counts >count.summary
check "the lines have callgrind's counts" diff expected <(lcov_lines count.info)

cat >union-tlac <<S
#!/usr/bin/env bash
args=()
while [ \$# -gt 0 ]; do
    [ "\$1" = --arch ] && { shift 2; continue; }
    args+=("\$1")
    shift
done
exec "$(dirname "$tlac_cc")/tlac" "\${args[@]}"
S
chmod +x union-tlac
TLAC_CC_TLAC=$work/union-tlac "$tlac_cc" --count gcc -o union main.s 2>build.union.err
TLAC_COUNTS=union.counts ./union
"$report" --lcov union.info union union.counts >union.summary
check "without --arch, the add reads as run 5 times" grep -qx 'main.s:12 5' <(lcov_lines union.info)

echo "cc_arch: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
