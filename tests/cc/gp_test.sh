#!/usr/bin/env bash
# RISC-V 64 through tlac-cc: where the linker reaches the counters through gp. A program of 240
# functions (more counters than gp's 4 KiB reach holds) linked -no-pie, where ld relaxes the
# kit's addresses near gp to one instruction through it, must print what the untraced one
# prints and give every block the count (and the hit) of the same program linked as a PIE,
# where nothing is relaxed, record by record. A program with a _start of its own that never
# sets gp (-nostdlib -static) must end as untraced: tlac-cc links it with --no-relax; the same
# objects linked with the counters near gp and relaxation on (the fault that --no-relax keeps
# out) must be caught by that check.
# Usage: gp_test.sh TLAC_CC BLOCK_COUNTS
set -u
tlac_cc=$(realpath "$1")
blocks=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../checks.sh"
triple=riscv64-linux-gnu
for tool in "$triple-gcc" "$triple-objdump" qemu-riscv64; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export TLAC_CC_CACHE=$work/cache
kit=$(cd "$here/../../trace" && pwd)
differ() { ! cmp -s "$1" "$2"; }
run() { # PROGRAM: its output and status in PROGRAM.out, its counts in PROGRAM.counts
    TLAC_COUNTS=$PWD/$1.counts qemu-riscv64 -L /usr/$triple "./$1" >"$1.out" 2>&1
    echo "status $?" >>"$1.out"
}

{
    echo '#include <stdio.h>'
    for n in $(seq 0 239); do
        echo "static int __attribute__((noinline)) f$n(int x) { if (x % $((n % 7 + 2)) == 0) return x / 2; return x + $n; }"
    done
    echo 'int main(void) {'
    echo '    long sum = 0;'
    echo '    for (int i = 0; i < 50; i++) {'
    for n in $(seq 0 239); do
        echo "        sum += f$n(i);"
    done
    echo '    }'
    echo '    printf("%ld\n", sum);'
    echo '    return 0;'
    echo '}'
} >many.c
"$triple-gcc" -O2 -o plain many.c && run plain || { fail "the untraced program"; exit 1; }
for form in count hit; do
    for link in pie no-pie; do
        "$tlac_cc" --$form "$triple-gcc" -O2 -g -$link -o "$form-$link" many.c ||
            { fail "$form -$link: build"; continue; }
        run "$form-$link"
        check "$form -$link: the untraced program's output and status" cmp -s plain.out "$form-$link.out"
        "$blocks" "$form-$link" "$form-$link.counts" >"$form-$link.blocks" ||
            fail "$form -$link: block counts"
    done
    # Stores and adds through gp: the kit's relaxed ones (the untraced program has a few of
    # its own), and those beyond its reach that stay pc-relative.
    near=$("$triple-objdump" -d "$form-no-pie" | grep -cE '\s(sb|addi?)\s[^#]*\(?gp\)?')
    untraced=$("$triple-objdump" -d plain | grep -cE '\s(sb|addi?)\s[^#]*\(?gp\)?')
    echo "$form: $near instructions through gp in the -no-pie program, $untraced untraced"
    check "$form: counters reached through gp in the -no-pie program" \
        [ "$near" -gt $((untraced + 100)) ]
    check "$form: counters out of gp's reach, pc-relative" \
        [ "$("$triple-objdump" -d "$form-no-pie" | grep -c auipc)" -gt 100 ]
    check "$form: blocks counted" [ -s "$form-pie.blocks" ]
    check "$form: every block's count through gp that of the PIE, record by record" \
        diff "$form-pie.blocks" "$form-no-pie.blocks"
done
check "a block hit exactly where it counts more than 0" \
    diff <(awk '{ print $1, ($2 > 0) }' count-pie.blocks) <(awk '{ print $1, ($2 > 0) }' hit-pie.blocks)

# A _start of its own: gp stays 0.
cat >alone.c <<'C'
static long exit_call(long status) {
    register long a0 __asm__("a0") = status;
    register long a7 __asm__("a7") = 93;
    __asm__ volatile("ecall" : "+r"(a0) : "r"(a7) : "memory");
    return a0;
}
static int work(int n) {
    int s = 0;
    for (int i = 0; i < n; i++)
        s += i & 3 ? i : -i;
    return s;
}
void _start(void) { exit_call(work(100) & 0x7f); }
C
"$triple-gcc" -O2 -nostdlib -static -o alone alone.c && run alone
grep -qx 'status 118' alone.out || fail "the untraced program without the C library ends with 118"
"$triple-gcc" -c -O2 -fPIC -ffreestanding -fno-builtin -fno-stack-protector \
    -fno-tree-loop-distribute-patterns -mno-relax -o runtime.o "$kit/count_runtime.c"
for form in count hit; do
    "$tlac_cc" --$form "$triple-gcc" -O2 -c -o "alone-$form.o" alone.c &&
        "$tlac_cc" --$form "$triple-gcc" -nostdlib -static -o "alone-$form" "alone-$form.o" ||
        { fail "alone $form: build"; continue; }
    run "alone-$form"
    check "alone $form: ends as untraced" cmp -s alone.out "alone-$form.out"
    # The fault: relaxed against a gp that nothing set.
    "$triple-gcc" -nostdlib -static -Wl,-T,"$kit/riscv64/gp.ld" -o "alone-$form-relaxed" \
        "alone-$form.o" runtime.o && run "alone-$form-relaxed"
    check "alone $form: relaxed against gp anyway, the check catches it" \
        differ alone.out "alone-$form-relaxed.out"
done
echo "cc_gp: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
