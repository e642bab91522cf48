#!/usr/bin/env bash
# The ARM kit's own checks, under qemu-arm, beside tests/count_round_trip.sh (which runs
# prog.s and count-*.s):
# - count and hit forms (trace/arm/count.s, hit.s) as that harness checks them (the same
#   output and status as untraced, every line's count equal to the steps that the step form
#   with --before takes on it, lines from arm-linux-gnueabihf-addr2line naming the original
#   file, the hit form marking exactly the lines with counts) for prog-thumb.s, the
#   exit_group way out of count-exits.s (swi in Thumb state), count-arm.s for ARMv4T, and
#   count-threads.c through gcc -S (PIC anchors, IT blocks; a return from main and abort;
#   two threads and the counts they lose);
# - the far forms of ldr and vldr: long functions whose literal loads run right traced, the
#   other operand forms (=constant too) as written, and a byte table that outgrows its bytes
#   stopping the assembly;
# - the step routine's writes under a flood of signals (EINTR) and into a full non-blocking
#   pipe (EAGAIN): no step lost.
# Exits 77 (skipped) where the cross tools or qemu-arm are missing.
# Usage: kit_test.sh TLAC COUNTS_TEXT
set -u
tlac=$(realpath "$1")
counts_text=$(realpath "$2")
root=$(cd "$(dirname "$0")/../../.." && pwd)
cases=$root/tests/trace/arm
. "$root/tests/checks.sh"
p=arm-linux-gnueabihf-
for tool in ${p}as ${p}ld ${p}gcc ${p}addr2line qemu-arm; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
[ -z "${KEEP:-}" ] || echo "work: $work (kept)"
cd "$work" || exit 1
cp -r "$root/trace" trace
export QEMU_LD_PREFIX=/usr/arm-linux-gnueabihf
${p}gcc -c -O2 -fPIC -ffreestanding -fno-builtin -fno-stack-protector \
    -fno-tree-loop-distribute-patterns -o runtime.o trace/count_runtime.c || exit 1

# kit FORM SOURCE OUT: SOURCE traced with FORM (step, count or hit), --before, line markers.
kit() {
    local extra=()
    case $1 in
    step) extra=(--prelude '.set TLAC_BEFORE, 1; .include "trace/arm/macro.s"'
        -1 .include -2 trace/arm/step.s -q) ;;
    *) extra=(--prelude ".include \"trace/arm/$1.s\"") ;;
    esac
    "$tlac" -c @ --it-blocks --before --labels --line-markers "$2" "${extra[@]}" <"$2" >"$3"
}
# lines PROGRAM: "FILE:LINE COUNT" for each line, from "ADDRESS COUNT" lines on stdin.
lines() {
    local addresses counts
    addresses=$(mktemp) counts=$(mktemp)
    awk '{ print $1 > "'"$addresses"'"; print $2 > "'"$counts"'" }'
    ${p}addr2line -e "$1" <"$addresses" | paste -d ' ' - "$counts" |
        awk '{ sum[$1] += $2 } END { for (l in sum) print l, sum[l] }' | sort
    rm -f "$addresses" "$counts"
}
# records FILE: "ADDRESS COUNT" for each record of a counts file.
records() { "$counts_text" "$1" | awk '/^0x/ { print $1, $2 }'; }

# round_trip NAME SOURCE LINK...: SOURCE (.s) untraced and in the three forms, linked with
# LINK..., run with the arguments in $args; checks as above. Leaves NAME-count and its file.
round_trip() {
    local name=$1 source=$2 form status want out
    shift 2
    ${p}gcc -g -c -o "$name.o" "$source" && ${p}gcc -o "$name" "$name.o" "$@" || {
        fail "$name: the untraced program does not build"
        return
    }
    qemu-arm "./$name" $args >"$name.out" 2>/dev/null
    want=$?
    for form in step count hit; do
        kit "$form" "$source" "$name-$form.s" || fail "$name $form: tlac failed"
        if ! { ${p}gcc -g -c -o "$name-$form.o" "$name-$form.s" &&
            ${p}gcc -o "$name-$form" "$name-$form.o" runtime.o "$@"; } 2>build.log; then
            fail "$name $form: does not build traced: $(head -n 3 build.log)"
            continue
        fi
        rm -f tlac-*.counts
        timeout 120 qemu-arm "./$name-$form" $args >"$name-$form.out" 2>"$name-$form.err"
        status=$?
        check "$name $form: status $status, untraced $want" [ "$status" -eq "$want" ]
        check "$name $form: the same output" cmp -s "$name.out" "$name-$form.out"
        [ "$form" = step ] && continue
        out=$(ls tlac-*.counts 2>/dev/null)
        if [ "$(echo "$out" | wc -w)" -ne 1 ]; then
            fail "$name $form: not one counts file: $out"
            continue
        fi
        mv "$out" "$name-$form.counts"
        check "$name $form: machine 40" grep -qx 'machine 40' <("$counts_text" "$name-$form.counts")
    done
    [ -s "$name-count.counts" ] && [ -s "$name-hit.counts" ] || return
    sed -n 's/^step \(0x[0-9a-f]*\)$/\1 1/p' "$name-step.err" | lines "$name-step" >steps.lines
    records "$name-count.counts" | lines "$name-count" | awk '$2 > 0' >counts.lines
    records "$name-hit.counts" | lines "$name-hit" | awk '$2 > 0 { print $1 }' >hits.lines
    if [ "${threads:-0}" -eq 0 ]; then
        check "$name: counts are the steps of each line" cmp -s steps.lines counts.lines ||
            diff steps.lines counts.lines | head -n 6
    else # threads lose counts (see doc/counting.md), never add any
        check "$name: the lines counted are the lines stepped" \
            cmp -s <(cut -d ' ' -f 1 steps.lines) <(cut -d ' ' -f 1 counts.lines)
        check "$name: no line counted more often than stepped" \
            awk 'NR == FNR { steps[$1] = $2; next } $2 > steps[$1] { bad = 1 } END { exit bad }' \
            steps.lines counts.lines
    fi
    check "$name: hits are the lines counted" cmp -s <(cut -d ' ' -f 1 counts.lines) hits.lines
    check "$name: addr2line names the original file" awk -v f="/$(basename "$source")" '
        { n = $1; sub(/:[0-9]+$/, "", n); if (substr("/" n, length(n) - length(f) + 2) != f) bad = 1 }
        END { exit bad }' counts.lines
}

# What tests/count_round_trip.sh does not run: prog-thumb.s (registers, flags and the stack
# in Thumb state and divided syntax) and count-exits.s given an argument (exit_group, swi).
args=''
round_trip prog-thumb "$cases/prog-thumb.s" -nostdlib -static
args=x
round_trip count-exits-group "$cases/count-exits.s" -nostdlib -static
# ARM state for ARMv4T, which has no movw, ldrd or blx (nettle's ARM code says .arch armv6).
args=''
sed 's/^\t\.arch\tarmv7-a/\t.arch\tarmv4t/' "$cases/count-arm.s" >count-arm-v4t.s
check "count-arm-v4t: the program says armv4t" grep -q 'arch.armv4t' count-arm-v4t.s
round_trip count-arm-v4t count-arm-v4t.s -nostdlib -static

# With the C library, through gcc -S: a return from main, abort, and two threads.
# gcc's PIC code (its .LPICn anchors) linked without PIE, so that the step addresses are
# link-time ones too.
${p}gcc -O2 -S -o threads.s "$cases/count-threads.c"
check "threads: gcc wrote PIC anchors" grep -q '^\.LPIC' threads.s
args='' threads=1
round_trip threads threads.s -pthread -no-pie
args=abort
round_trip threads-abort threads.s -pthread -no-pie
threads=0
# The loop body of work() runs 2 x 100,000 times: the first instruction after .L3.
loop_line=$(awk '/^\.L3:/ { print NR + 1; exit }' threads.s)
if [ -s threads-count.counts ]; then
    got=$(records threads-count.counts | lines threads-count |
        awk -v l="/threads.s:$loop_line" 'substr($1, length($1) - length(l) + 1) == l { print $2 }')
    echo "arm: two threads, 200000 passes of one line: $got counted, $((200000 - ${got:-0})) lost"
    check "threads: the loop's count is at most the passes" [ "${got:-0}" -le 200000 ]
    check "threads: the loop is counted" [ "${got:-0}" -gt 0 ]
fi

# Far forms: literal loads beyond their reach once traced must load the right word. The
# function returns it and the program exits with it.
far() { # NAME STATE BODY: a _start program calling f, whose literal load is far away
    printf '\t.syntax unified\n\t.arch armv7-a\n\t.fpu vfpv3-d16\n\t.text\n\t.global _start\n\t.arm\n_start:\n\tblx f\n\tmov r7, #1\n\tsvc #0\n\t.%s\n\t.type f, %%function\nf:\n%b' "$2" "$3" >"$1.s"
}
far vldr arm '\tvldr d0, .Ld\n\tvcvt.s32.f64 s0, d0\n\tvmov r0, s0\n\tbx lr\n\t.rept 200\n\tnop\n\t.endr\n\t.balign 8\n.Ld:\t.double 42.0\n'
far vldr64 thumb '\tvldr.64 d7, .Ld\n\tvcvt.s32.f64 s0, d7\n\tvmov r0, s0\n\tbx lr\n\t.rept 300\n\tnop\n\t.endr\n\t.balign 8\n.Ld:\t.double 43.0\n'
far ldr thumb '\tldr r0, .Lw\n\tldr r9, .Lw\n\tsubs r0, r0, r9\n\tadds r0, r0, #44\n\tbx lr\n\t.rept 1000\n\tnop\n\t.endr\n\t.align 2\n.Lw:\t.word 7\n'
far ldrarm arm '\tldr r0, .Lw\n\tldr r2, [sp]\n\tadd r0, r0, r2\n\tbx lr\n\t.rept 1000\n\tnop\n\t.endr\n.Lw:\t.word 44\n'
for case in vldr:42 vldr64:43 ldr:44 ldrarm:45; do
    name=${case%:*} want=${case#*:}
    for form in step count; do
        kit "$form" "$name.s" "$name-$form.s"
        if ${p}as -o "$name-$form.o" "$name-$form.s" 2>build.log &&
            ${p}ld -o "$name-$form" "$name-$form.o" runtime.o 2>>build.log; then
            qemu-arm "./$name-$form" 2>/dev/null
            status=$?
            check "far $name $form: status $status, not $want" [ "$status" -eq "$want" ]
        else
            fail "far $name $form: does not build: $(head -n 3 build.log)"
        fi
    done
done
# Without the far forms the long ones do not assemble traced: the test above tests something.
for name in vldr ldr; do
    check "far $name: out of reach with TLAC_NEAR_LITERALS" \
        bash -c "! ${p}as --defsym TLAC_NEAR_LITERALS=1 -o near.o $name-step.s 2>/dev/null"
done
# Every other operand form of ldr and vldr passes as written, =constant included.
printf '\t.syntax unified\n\t.arch armv7-a\n\t.fpu vfpv3-d16\n\t.text\n\t.thumb\n%b' \
    '\tldr r0, =0x12345678\n\tldr r1, = .Lw\n\tLDR r2, [r1, #4]\n\tldr r3, [r1], #4\n\tldr r4, [r1, r2, lsl #2]\n\tldr pc, [sp], #4\n\tvldr.64 d1, [r0, #8]\n\tvldr s2, [r1]\n\t.ltorg\n.Lw:\t.word 0\n' >forms.s
if ${p}as -o forms-plain.o forms.s && ${p}as -o forms-kit.o trace/arm/macro.s forms.s; then
    check "ldr and vldr: the forms not of a label pass as written" \
        cmp -s <(${p}objdump -d forms-plain.o | tail -n +7) <(${p}objdump -d forms-kit.o | tail -n +7)
else
    fail "ldr and vldr: the other operand forms do not assemble"
fi
# A tbb table whose entries outgrow a byte once traced: an error, never wrong code.
printf '\t.syntax unified\n\t.thumb\nf:\ttbb [pc, r0]\n.Lt:\t.byte (.Lc - .Lt) / 2\n\t.align 1\n\t.rept 100\n\tnop\n\t.endr\n.Lc:\tbx lr\n' >tbb.s
for form in step count; do
    kit "$form" tbb.s "tbb-$form.s"
    ! ${p}as -o tbb.o "tbb-$form.s" 2>tbb.log
    check "tbb $form: a table grown past a byte stops the assembly" grep -q 'too large for field of 1 byte' tbb.log
done

# The step routine's writes: a flood of SIGUSR1 (no SA_RESTART) while steps block on a full
# pipe, and a non-blocking standard error (any argument) into a slow reader.
kit step "$cases/signals.s" signals.s
${p}as -o signals.o signals.s && ${p}ld -o signals signals.o || fail "signals: does not build"
want=$(qemu-arm ./signals 2>&1 >/dev/null | grep -c '^step 0x')
flood() { # ARGS...: steps written while SIGUSR1 floods the program, once it is running
    { qemu-arm ./signals "$@" 2>&1 >/dev/null &
        local pid=$!
        (sleep 0.3; while kill -USR1 "$pid" 2>/dev/null; do :; done) &
        wait "$pid"; } | { sleep 1; grep -c '^step 0x'; }
}
got=$(flood)
check "signals: EINTR: $got steps under the flood, $want without" [ "$got" -eq "$want" ]
want=$(qemu-arm ./signals x 2>&1 >/dev/null | grep -c '^step 0x')
got=$(qemu-arm ./signals x 2>&1 >/dev/null | { sleep 1; grep -c '^step 0x'; })
check "signals: EAGAIN: $got steps into a slow reader, $want into a fast one" [ "$got" -eq "$want" ]
check "signals: the steps fill more than a pipe" [ "$want" -gt 5000 ]

echo "arm kit: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
