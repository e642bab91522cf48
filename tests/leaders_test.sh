#!/usr/bin/env bash
# Checks the block leaders that --leaders picks against valgrind's exact counts: in compiler
# output (one instruction a line), every instruction line from one trace point to the next must
# run exactly as often as the first of them. x86-64 only, natively.
# Usage: leaders_test.sh TLAC
set -u
tlac=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/checks.sh
. "$here/checks.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ran=0
native=yes
[ "$(uname -m)" = x86_64 ] || native=no
for tool in gcc as valgrind callgrind_annotate; do
    command -v "$tool" >/dev/null || native=no
done
[ "$native" = yes ] || echo "SKIP: valgrind, gcc or x86-64 is missing: no callgrind check"

# SOURCE.s: per line, its count from callgrind (0 for none), one a line.
line_counts() {
    # The program's exit status is its result; any status will do.
    (cd "$work" && rm -f cg.out && as -g -o prog.o prog.s && gcc -o prog prog.o &&
        { valgrind --tool=callgrind --callgrind-out-file=cg.out ./prog >/dev/null 2>&1 || true; } &&
        [ -s cg.out ]) || return 1
    callgrind_annotate --show-percs=no --auto=yes --context=1000000 "$work/cg.out" 2>/dev/null |
        awk '/^-- Auto-annotated source: .*prog\.s$/ { on = 1; next }
             on && /^Ir/ { getline; started = 1; next }
             started && /^--------/ { exit }
             started && $2 == "=>" { next } # the cost of a call, under its line
             started { c = $1; gsub(",", "", c); if (c == ".") c = 0; print c }'
}

# The block check over prog.s, given the leader lines (numbers, one a line) and the counts.
check_blocks() { # LEADERS COUNTS
    awk -v leaders="$1" '
        BEGIN { while ((getline n < leaders) > 0) leader[n] = 1 }
        NR == FNR { count[FNR] = $1; next }
        # Instruction lines: indented, not a directive or a comment.
        /^[ \t]/ && $1 !~ /^[.#@\/]/ {
            lines++
            if (count[FNR] == "-") next # no trace point of its own to check it by
            if (FNR in leader) { block = count[FNR]; start = FNR; seen++ }
            else if (start == 0) { print "line " FNR " comes before any trace point"; bad = 1 }
            else if (count[FNR] != block) {
                print "line " FNR " ran " count[FNR] " times, its block (line " start ") " block; bad = 1
            }
        }
        END {
            if (seen == 0) { print "no leader"; bad = 1 }
            if (seen >= lines) { print "every line a leader: " seen " of " lines; bad = 1 }
            print seen " leaders for " lines " instruction lines" > "/dev/stderr"
            exit bad
        }' "$2" "$work/prog.s"
}

for flags in "-O2" "-O1" "-O0" "-O2 -fno-jump-tables"; do
    [ "$native" = yes ] || break
    ran=$((ran + 1))
    # shellcheck disable=SC2086 # the flags are words
    gcc $flags -fno-align-functions -fno-align-jumps -fno-align-loops -fno-align-labels -S \
        -o "$work/prog.s" "$here/line_markers/loops.c"
    if ! line_counts >"$work/counts"; then
        fail "gcc $flags: the program does not build or run under valgrind"
        continue
    fi
    "$tlac" -c '#' --leaders --line-markers prog.s <"$work/prog.s" >"$work/traced.s"
    # The line that each debug line is charged to: the marker before it.
    awk '/^# [0-9]+ "prog.s"$/ { n = $2; next } /^ DEBUG_CODE$/ { print n }' "$work/traced.s" \
        >"$work/leaders"
    if check_blocks "$work/leaders" "$work/counts" >"$work/why" 2>"$work/summary"; then
        pass
        echo "gcc $flags: $(cat "$work/summary")"
    else
        fail "gcc $flags: $(head -5 "$work/why" | tr '\n' ';')"
    fi
done
# The other architectures under qemu-user: the exact counts are those of a step trace with a
# trace point before every instruction line (lines without one, inside an IT block or after a
# prefix, are left out of the check).
kit=$here/../trace
for target in "aarch64-linux-gnu|qemu-aarch64|aarch64|/|" "arm-linux-gnueabihf|qemu-arm|arm|@|--it-blocks" \
    "riscv64-linux-gnu|qemu-riscv64|riscv64|#|"; do
    IFS='|' read -r triple qemu arch comment arch_options <<<"$target"
    if ! command -v "$triple-gcc" >/dev/null || ! command -v "$qemu" >/dev/null; then
        echo "SKIP: $triple-gcc or $qemu is missing: no $arch check"
        continue
    fi
    ran=$((ran + 1))
    # shellcheck disable=SC2086 # the options are words
    # Without jump tables: a table of byte offsets may outgrow its bytes once traced (see the
    # README), and the ARM kit leaves out the trace point right after a tbb table, as
    # trace/arm/macro.s says.
    for flags in "-O2 -fno-jump-tables" "-O1"; do
        name="$arch gcc $flags"
        "$triple-gcc" $flags -S -o "$work/prog.s" "$here/line_markers/loops.c"
        "$tlac" -c "$comment" $arch_options --labels --before --line-markers prog.s \
            -1 .include -2 "$kit/$arch/step.s" -q <"$work/prog.s" >"$work/stepped.s"
        # The ARM step kit is told of --before (trace/arm/macro.s).
        defsym=()
        [ "$arch" = arm ] && defsym=(--defsym TLAC_BEFORE=1)
        # The kit's files bring each other in as trace/ARCH/NAME: -I gives their folder's parent.
        if ! (cd "$work" && "$triple-as" -I "$kit/.." "${defsym[@]}" -g -o stepped.o "$kit/$arch/macro.s" stepped.s &&
            "$triple-gcc" -no-pie -o stepped stepped.o) 2>"$work/err"; then
            fail "$name: the stepped program does not build: $(head -3 "$work/err" | tr '\n' ';')"
            continue
        fi
        (cd "$work" && "$qemu" -L "/usr/$triple" ./stepped 2>steps >/dev/null) || true
        # Per line of prog.s, the number of steps charged to it; lines without a trace point
        # of their own are marked "-".
        awk '/^step / { print $2 }' "$work/steps" | sort | uniq -c |
            awk '{ print $2, $1 }' >"$work/by_address"
        cut -d' ' -f1 "$work/by_address" | xargs -r "$triple-addr2line" --basenames -e "$work/stepped" |
            paste -d' ' "$work/by_address" - >"$work/located"
        awk '/^# [0-9]+ "prog.s"$/ { n = $2; next } /^ DEBUG_CODE$/ { print n }' "$work/stepped.s" |
            sort -u >"$work/pointed"
        awk -v lines="$(wc -l <"$work/prog.s")" '
            NR == FNR { has[$1] = 1; next }
            { split($3, w, ":"); if (w[1] == "prog.s") count[w[2]] += $2 }
            END { for (i = 1; i <= lines; i++) print ((i in has) ? (i in count ? count[i] : 0) : "-") }' \
            "$work/pointed" "$work/located" >"$work/counts"
        "$tlac" -c "$comment" $arch_options --leaders --line-markers prog.s <"$work/prog.s" |
            awk '/^# [0-9]+ "prog.s"$/ { n = $2; next } /^ DEBUG_CODE$/ { print n }' >"$work/leaders"
        if check_blocks "$work/leaders" "$work/counts" >"$work/why" 2>"$work/summary"; then
            pass
            echo "$name: $(cat "$work/summary")"
        else
            fail "$name: $(head -5 "$work/why" | tr '\n' ';')"
        fi
    done
done
if [ "$ran" -eq 0 ]; then
    exit 77
fi
echo "leaders: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
