#!/usr/bin/env bash
# AArch64 through tlac-cc: a compiler's tbz, cbz and b.cond stay as written where they reach,
# and take the kit's far form (the opposite test over a b) where tracing puts their label out
# of reach. far() jumps over 32,700 bytes with a tbz, which reaches 32 KiB: untraced it fits,
# traced it does not, and the assembly is made again with the far form. Both programs must
# print what the untraced ones print.
# Usage: near_branches_test.sh TLAC_CC
set -u
tlac_cc=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../checks.sh"
triple=aarch64-linux-gnu
for tool in "$triple-gcc" "$triple-objdump" qemu-aarch64; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export TLAC_CC_CACHE=$work/cache
cat >program.c <<'C'
#include <stdio.h>
#include <stdlib.h>
int __attribute__((noinline)) far(int x) {
    if (x & 8) {
#ifdef SKIP
        __asm__ volatile("b 1f\n\t.skip " SKIP "\n1:");
#endif
        for (int i = 0; i < 16; i++) {
            if (x & i) { __asm__ volatile("" ::: "memory"); x += i; }
            if (x & (i << 4)) { __asm__ volatile("" ::: "memory"); x ^= i; }
        }
    }
    return x * 5;
}
int main(int argc, char** argv) {
    int x = argc > 1 ? atoi(argv[1]) : 9;
    printf("%d\n", far(x));
    return 0;
}
C
# The instructions of far() up to its first ret.
far_code() { "$triple-objdump" -d "$1" | awk '/<far>:/, /\tret/'; }
for name in near far; do
    defines=()
    [ $name = far ] && defines=(-DSKIP='"32700"')
    "$triple-gcc" -O2 "${defines[@]}" -o "$name-plain" program.c ||
        { fail "$name: the untraced build"; continue; }
    far_code "$name-plain" | grep -q 'tbz.*#3' || fail "$name: gcc wrote no tbz for x & 8"
    "$tlac_cc" --count "$triple-gcc" -O2 -g "${defines[@]}" -o "$name" program.c ||
        { fail "$name: build"; continue; }
    for program in "$name-plain" "$name"; do
        TLAC_COUNTS=$work/$name.counts qemu-aarch64 -L /usr/$triple "./$program" 12 >"$program.out"
        echo "status $?" >>"$program.out"
    done
    check "$name: the untraced program's output" cmp -s "$name-plain.out" "$name.out"
done
# As written where it reaches; over a b where it does not (tbnz #3 to the next-but-one).
check "near: tbz as written" grep -q 'tbz.*#3' <(far_code near)
check "far: the opposite test over a b" grep -qE 'tbnz.*#3, ([0-9a-f]+) <far\+0x[0-9a-f]+>' <(far_code far)
echo "cc_near_branches: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
