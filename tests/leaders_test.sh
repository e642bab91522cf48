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

if [ "$(uname -m)" != x86_64 ]; then
    echo "SKIP: the leader check runs natively on x86-64 only"
    exit 77
fi
for tool in gcc as valgrind callgrind_annotate; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done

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
        /^[ \t]/ && $1 !~ /^[.#]/ {
            if (FNR in leader) { block = count[FNR]; start = FNR; seen++ }
            else if (start == 0) { print "line " FNR " comes before any trace point"; bad = 1 }
            else if (count[FNR] != block) {
                print "line " FNR " ran " count[FNR] " times, its block (line " start ") " block; bad = 1
            }
            lines++
        }
        END {
            if (seen == 0) { print "no leader"; bad = 1 }
            if (seen >= lines) { print "every line a leader: " seen " of " lines; bad = 1 }
            print seen " leaders for " lines " instruction lines" > "/dev/stderr"
            exit bad
        }' "$2" "$work/prog.s"
}

for flags in "-O2" "-O1" "-O0" "-O2 -fno-jump-tables"; do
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
echo "leaders: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
