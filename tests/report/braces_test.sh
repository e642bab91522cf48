#!/usr/bin/env bash
# gcc -O0 code of functions whose `{` and `}` stand on lines of their own
# (fixtures/braces/braces.c), built with --coverage and through tlac-cc --count and run alike:
# the lines with a record are gcov's, no more and no fewer, with gcov's counts. On x86-64
# natively and on AArch64, ARM and RISC-V under qemu-user where their tools are installed.
# Usage: braces_test.sh TLAC_CC TLAC_REPORT
set -u
cc=$(realpath "$1")
report=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tests/checks.sh"
. "$here/arches.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
cp "$here/fixtures/braces/braces.c" .

checked=0
for arch in x86_64 aarch64 arm riscv64; do
    arch_tools "$arch"
    if [ -n "$missing" ]; then
        echo "note: $missing is missing: $arch not checked"
        continue
    fi
    mkdir "$arch" && cd "$arch" || exit 1
    "${prefix}gcc" --coverage -O0 -o plain ../braces.c && "${run[@]}" ./plain &&
        "${prefix}gcov" -t plain-braces.gcda 2>/dev/null |
        awk -F: '$1 !~ /-/ && $2 + 0 > 0 { c = $1; gsub(/[ *]/, "", c);
                 print $2 + 0, c == "#####" ? 0 : c }' | sort -n >gcov.lines ||
        { fail "$arch: the --coverage build and run"; cd ..; continue; }
    "$cc" --count "${prefix}gcc" -g -O0 -o traced ../braces.c &&
        TLAC_COUNTS=traced.counts "${run[@]}" ./traced &&
        "$report" --lcov traced.info traced traced.counts >/dev/null ||
        { fail "$arch: the traced build, run and report"; cd ..; continue; }
    sed -n 's/^DA:\([0-9]*\),\([0-9]*\)$/\1 \2/p' traced.info | sort -n >traced.lines
    check "$arch: gcov counts lines" [ "$(wc -l <gcov.lines)" -ge 20 ]
    check "$arch: gcov's lines and counts ($(diff gcov.lines traced.lines | grep '^[<>]' | tr '\n' ';'))" \
        cmp -s gcov.lines traced.lines
    checked=$((checked + 1))
    cd .. || exit 1
done
check "some architecture checked" [ "$checked" -gt 0 ]
echo "braces: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
