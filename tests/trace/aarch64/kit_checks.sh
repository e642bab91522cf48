#!/usr/bin/env bash
# Checks of the AArch64 kit beyond the round trips (count_round_trip.sh, trace_round_trip.sh):
#   includes   macro.s, count.s and hit.s find far.s and exit.s by the working directory or -I;
#   alignment  every load and store of the step routine is aligned, as a strict-alignment
#              target wants: Linux gives AArch64 programs no alignment checking to test it
#              with, so the routine's accesses are read from its disassembly instead;
#   switch     a 12-case switch of gcc -O2 (a table of signed bytes): traced in each form it
#              must fail to assemble, with the kit's message; with -fno-jump-tables it must
#              run as the untraced program does, in each form; a hand-written byte table whose
#              entry lands in 128..255 once traced (switch-bytes.s) must fail to assemble too;
#   exclusive  a trace point between ldxr and stxr: the step form must stop the build with
#              the kit's message (its system call would make the loop run for ever), the count
#              and hit forms must run as the untraced program does under qemu-aarch64;
#   threads    two threads race for PASSES passes each through count-threads.s: with
#              TLAC_ATOMIC (stadd) every count must arrive; the plain form's loss is printed,
#              not checked.
# Exits 77 (skipped) where the tools are missing.
# Usage: kit_checks.sh TLAC COUNTS_TEXT
set -u
tlac=$(realpath "$1")
counts_text=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
. "$root/tests/trace/kit_work.sh"
need_tools aarch64-linux-gnu-as aarch64-linux-gnu-gcc aarch64-linux-gnu-objdump aarch64-linux-gnu-addr2line qemu-aarch64
enter_kit_work "$root"
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}
run=(timeout 60 qemu-aarch64 -L /usr/aarch64-linux-gnu)

check_kit_includes aarch64 aarch64-linux-gnu-as macro count hit

# alignment: sp is 16-byte aligned, bytes need none; anything else must be at an offset
# from sp that is a multiple of its size, or a literal at an address that is.
aarch64-linux-gnu-as -o step.o trace/aarch64/step.s || fail "alignment: step.s does not assemble"
aarch64-linux-gnu-objdump -d --no-show-raw-insn step.o | awk '
    function hex(s,   n, i) {
        n = 0
        for (i = 1; i <= length(s); i++) n = n * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
        return n
    }
    /^ *[0-9a-f]+:\t(ld|st)[a-z]*\t/ {
        op = $2; args = $0; sub(/^[^\t]*\t[^\t]*\t/, "", args)
        size = 8
        if (args ~ /^w/) size = 4
        if (op ~ /h$/) size = 2
        if (op ~ /b$/) { bytes++; next }
        if (args ~ /\[sp(, #-?[0-9]+)?\]/) {
            off = 0
            if (match(args, /#-?[0-9]+/)) off = substr(args, RSTART + 1, RLENGTH - 1) + 0
            if (off % size) { print "unaligned: " $0; bad = 1 }
            sp++; next
        }
        if (args ~ /^[xw][0-9]+, [0-9a-f]+ </) {
            split(args, a, " "); addr = hex(a[2])
            if (addr % size) { print "unaligned literal: " $0; bad = 1 }
            lit++; next
        }
        print "not known to be aligned: " $0; bad = 1
    }
    END { printf "alignment: %d accesses at sp, %d literal, %d bytes\n", sp, lit, bytes; exit bad }' ||
    fail "alignment: the step routine makes an access that may be unaligned"

# switch
aarch64-linux-gnu-gcc -O2 -S -o switch-table.s "$here/switch.c" &&
    aarch64-linux-gnu-gcc -O2 -fno-jump-tables -S -o switch-plain.s "$here/switch.c" &&
    aarch64-linux-gnu-gcc -O2 -o switch "$here/switch.c" || fail "switch: gcc fails"
grep -q 'sxtb #2' switch-table.s || fail "switch: gcc -O2 wrote no table of signed bytes"
"${run[@]}" ./switch >switch.out 2>&1
aarch64-linux-gnu-gcc -c -O2 -fPIC -ffreestanding -fno-builtin -fno-stack-protector \
    -fno-tree-loop-distribute-patterns -o count_runtime.o trace/count_runtime.c || fail "the runtime does not compile"
for form in macro count hit; do
    include=()
    [ "$form" = macro ] && include=(-1 .include -2 trace/aarch64/step.s -q)
    for table in table plain; do
        "$tlac" -c / --before --prelude ".include \"trace/aarch64/$form.s\"" "${include[@]}" \
            <"switch-$table.s" >"switch-$table-$form.s"
    done
    if aarch64-linux-gnu-as -o switch-table-$form.o switch-table-$form.s 2>switch-table-$form.log; then
        fail "switch $form: the traced table of signed bytes assembles"
    elif ! grep -q 'Error: br x1: a switch table of signed bytes' switch-table-$form.log; then
        fail "switch $form: the table fails without the kit's message: $(head -n 2 switch-table-$form.log)"
    fi
    objects=(switch-plain-$form.o)
    [ "$form" = macro ] || objects+=(count_runtime.o)
    if ! { aarch64-linux-gnu-as -o switch-plain-$form.o switch-plain-$form.s &&
        aarch64-linux-gnu-gcc -o switch-$form "${objects[@]}"; } 2>switch-$form.log; then
        fail "switch $form: -fno-jump-tables does not build traced: $(head -n 2 switch-$form.log)"
        continue
    fi
    (cd "$work" && TLAC_COUNTS=$work/switch.%p.counts "${run[@]}" ./switch-$form >switch-$form.out 2>switch-$form.err)
    if cmp -s switch.out switch-$form.out; then
        echo "switch $form: the table stops the build; -fno-jump-tables runs as untraced"
    else
        fail "switch $form: -fno-jump-tables, traced, prints other output"
    fi
done

# A hand-written table whose traced entry lands in 128..255, where nothing but the kit stops it.
aarch64-linux-gnu-as -o switch-bytes.o "$here/switch-bytes.s" && aarch64-linux-gnu-ld -o switch-bytes switch-bytes.o ||
    fail "switch-bytes: the untraced program does not build"
"${run[@]}" ./switch-bytes
[ $? -eq 42 ] || fail "switch-bytes: the untraced program does not exit with 42"
"$tlac" -c / --before --prelude '.include "trace/aarch64/macro.s"' -1 .include -2 trace/aarch64/step.s -q \
    <"$here/switch-bytes.s" >switch-bytes-step.s
if aarch64-linux-gnu-as -o switch-bytes-step.o switch-bytes-step.s 2>switch-bytes.log; then
    fail "switch-bytes step: a table entry of 160 read with sxtb assembles"
elif grep -q 'Error: br x1: a switch table of signed bytes' switch-bytes.log; then
    echo "switch-bytes step: stops the build"
else
    fail "switch-bytes step: fails without the kit's message: $(head -n 2 switch-bytes.log)"
fi

# exclusive
aarch64-linux-gnu-as -o exclusive.o "$here/exclusive.s" && aarch64-linux-gnu-ld -o exclusive exclusive.o ||
    fail "exclusive: the untraced program does not build"
"${run[@]}" ./exclusive || fail "exclusive: the untraced program exits with $?"
for form in macro count hit; do
    include=()
    [ "$form" = macro ] && include=(-1 .include -2 trace/aarch64/step.s -q)
    "$tlac" -c / --before --prelude ".include \"trace/aarch64/$form.s\"" "${include[@]}" \
        <"$here/exclusive.s" >"exclusive-$form.s"
    if [ "$form" = macro ]; then
        if aarch64-linux-gnu-as -o exclusive-$form.o exclusive-$form.s 2>exclusive.log; then
            fail "exclusive step: a trace point between ldxr and stxr assembles"
        elif grep -q 'between a load-exclusive and its store-exclusive' exclusive.log; then
            echo "exclusive step: stops the build"
        else
            fail "exclusive step: fails without the kit's message: $(head -n 2 exclusive.log)"
        fi
        continue
    fi
    if aarch64-linux-gnu-as -o exclusive-$form.o exclusive-$form.s &&
        aarch64-linux-gnu-ld -o exclusive-$form exclusive-$form.o count_runtime.o; then
        (TLAC_COUNTS=$work/exclusive.%p.counts "${run[@]}" ./exclusive-$form)
        status=$?
        [ "$status" -eq 0 ] && echo "exclusive $form: status 0" || fail "exclusive $form: status $status"
    else
        fail "exclusive $form: does not build"
    fi
done

# threads
passes=2000000
"$tlac" -c / --before --labels --line-markers count-threads.s --prelude '.include "trace/aarch64/count.s"' \
    <"$here/count-threads.s" >threads.s || fail "threads: tlac fails"
loop=$(grep -nE '^1:[[:space:]]+sub|cbnz[[:space:]]+x9, 1b' "$here/count-threads.s" | cut -d: -f1 | tr '\n' ' ')
# counts SOURCE: the loop lines' counts, "LINE COUNT" each.
counts() {
    aarch64-linux-gnu-as -g --defsym PASSES=$passes -o threads.o "$1" &&
        aarch64-linux-gnu-gcc -pthread -o threads threads.o count_runtime.o || return 1
    rm -f threads.counts
    TLAC_COUNTS=$PWD/threads.counts "${run[@]}" ./threads >/dev/null || return 1
    "$counts_text" threads.counts | grep -E '^0x[0-9a-f]+ [0-9]+$' >records || return 1
    paste -d' ' <(cut -d' ' -f1 records | aarch64-linux-gnu-addr2line -e threads | sed 's/.*://') \
        <(cut -d' ' -f2 records) |
        awk -v loop="$loop" 'BEGIN { split(loop, l, " "); for (i in l) want[l[i]] = 1 }
                             $1 in want { sum[$1] += $2 }
                             END { for (line in sum) print line, sum[line] }' | sort -n
}
expected=$(for line in $loop; do echo "$line $((2 * passes))"; done)
atomic=$(counts threads.s) || fail "threads: the TLAC_ATOMIC program does not build or run"
if [ "$atomic" = "$expected" ]; then
    echo "threads, TLAC_ATOMIC: the loop lines count" $atomic
else
    fail "threads: the loop lines count" $atomic "not" $expected
fi
grep -v '^	\.set	TLAC_ATOMIC, 1$' threads.s >threads-plain.s
plain=$(counts threads-plain.s) || fail "threads: the plain program does not build or run"
echo "threads, plain (for the record): the loop lines count" $plain "of" $((2 * passes)) "each"
exit "$failed"
