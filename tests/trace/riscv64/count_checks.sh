#!/usr/bin/env bash
# Checks of the RISC-V count kit beyond count_round_trip.sh.
# Assembly: each tests/trace/riscv64/asm-*.s (every .option state, plain RV64I, far
# branches) assembles in the count and hit forms wherever it assembles untraced.
# COMDAT: link-inline.s, a function in a COMDAT group, is linked twice beside link-main.s:
# the counts file must hold the records of one copy only: 6, each counted once.
# Threads: two threads run the loop of count-threads.s for
# 2,000,000 passes each at once, and each of the loop's two lines must count 4,000,000.
# Assembled with --defsym TLAC_NO_ATOMIC=1 (ld / addi / sd in place of amoadd.d), the
# same run loses a fifth to two fifths of them under qemu-riscv64: printed, not checked.
# Includes: count.s and hit.s find exit.s by the working directory or -I.
# Exits 77 (skipped) where the tools are missing.
# Usage: count_threads.sh TLAC COUNTS_TEXT
set -u
tlac=$(realpath "$1")
counts_text=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
. "$root/tests/trace/kit_work.sh"
need_tools riscv64-linux-gnu-as riscv64-linux-gnu-gcc riscv64-linux-gnu-addr2line qemu-riscv64
enter_kit_work "$root"
source=$here/count-threads.s
passes=2000000

riscv64-linux-gnu-gcc -c -O2 -fPIC -ffreestanding -fno-builtin -fno-stack-protector \
    -fno-tree-loop-distribute-patterns -mno-relax -o count_runtime.o trace/count_runtime.c &&
    "$tlac" -c '#' --before --labels --line-markers "$source" \
        --prelude '.include "trace/riscv64/count.s"' <"$source" >threads.s ||
    { echo "FAIL: the runtime or the trace"; exit 1; }
# The loop's two lines: "1: addi" and the bnez back to it.
loop=$(grep -nE '^1:[[:space:]]+addi|bnez[[:space:]]+t0, 1b' "$source" | cut -d: -f1 | tr '\n' ' ')

# counts FLAGS...: the loop lines' counts, "LINE COUNT" each, of a run assembled with FLAGS.
counts() {
    riscv64-linux-gnu-as -g --defsym PASSES=$passes "$@" -o threads.o threads.s &&
        riscv64-linux-gnu-gcc -pthread -o threads threads.o count_runtime.o || return 1
    rm -f threads.counts
    TLAC_COUNTS=$PWD/threads.counts timeout 60 qemu-riscv64 -L /usr/riscv64-linux-gnu ./threads >/dev/null ||
        return 1
    "$counts_text" threads.counts | grep -E '^0x[0-9a-f]+ [0-9]+$' >records || return 1
    paste -d' ' <(cut -d' ' -f1 records | riscv64-linux-gnu-addr2line -e threads | sed 's/.*://') \
        <(cut -d' ' -f2 records) |
        awk -v loop="$loop" 'BEGIN { split(loop, l, " "); for (i in l) want[l[i]] = 1 }
                             $1 in want { sum[$1] += $2 }
                             END { for (line in sum) print line, sum[line] }' | sort -n
}

failed=0
for source in "$here"/asm-*.s; do
    name=$(basename "$source" .s)
    riscv64-linux-gnu-as -o "$name.o" "$source" 2>/dev/null || continue
    for form in count hit; do
        "$tlac" -c '#' --before --labels --line-markers "$source" \
            --prelude ".include \"trace/riscv64/$form.s\"" <"$source" >"$name-$form.s" &&
            riscv64-linux-gnu-as -g -o "$name-$form.o" "$name-$form.s" 2>"$name-$form.log" ||
            { echo "FAIL: $name $form: assembles untraced but not traced: $(head -n 3 "$name-$form.log")"; failed=1; }
    done
done
[ "$failed" -eq 0 ] && echo "asm-*.s: each assembles in the count and hit forms"
fail() {
    echo "FAIL: $*"
    failed=1
}
check_kit_includes riscv64 riscv64-linux-gnu-as count hit

for name in link-main link-inline; do
    "$tlac" -c '#' --before --labels --line-markers "$name.s" \
        --prelude '.include "trace/riscv64/count.s"' <"$here/$name.s" >"$name-count.s" &&
        riscv64-linux-gnu-as -g -o "$name.o" "$name-count.s" || { echo "FAIL: $name does not build"; exit 1; }
done
cp link-inline.o link-again.o
riscv64-linux-gnu-ld -o link link-main.o link-inline.o link-again.o count_runtime.o ||
    { echo "FAIL: the COMDAT program does not link"; exit 1; }
TLAC_COUNTS=$PWD/link.counts qemu-riscv64 ./link
status=$?
records=$("$counts_text" link.counts | grep -E '^0x[0-9a-f]+ [0-9]+$' | cut -d' ' -f2 | tr '\n' ' ')
if [ "$status" -eq 6 ] && [ "$records" = "1 1 1 1 1 1 " ]; then
    echo "COMDAT: status 6, one copy of the records: $records"
else
    echo "FAIL: COMDAT: status $status (not 6), counts $records(not six 1s)"
    failed=1
fi

atomic=$(counts) || { echo "FAIL: the traced program does not build or run"; exit 1; }
expected=$(for line in $loop; do echo "$line $((2 * passes))"; done)
if [ "$atomic" = "$expected" ]; then
    echo "amoadd.d: the loop lines count" $atomic
else
    echo "FAIL: the loop lines count" $atomic "not" $expected
    failed=1
fi
plain=$(counts --defsym TLAC_NO_ATOMIC=1) || { echo "FAIL: the TLAC_NO_ATOMIC form does not build or run"; exit 1; }
echo "TLAC_NO_ATOMIC (for the record): the loop lines count" $plain "of" $((2 * passes)) "each"
exit "$failed"
