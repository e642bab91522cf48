#!/usr/bin/env bash
# Derived counts against every trace point: fixtures with loops, a jump table, early returns,
# goto, recursion, setjmp/longjmp, exit() in the middle and C++ exceptions, at -O0 and -O2,
# traced as tlac-cc traces x86-64 compiler output, once with every block's trace point and
# once with --flow-records. Each form behaves as the untraced program; the two give the same
# count to every block (record by record) and the same report (line by line); the records
# leave trace points out; at -O0 the lines equal gcov's. The hit form with --flow-hits against
# every hit cell, record by record over two runs. Planted faults in the records must show.
# tlac-cc writes the records.
# Usage: flow_test.sh TLAC TLAC_REPORT TLAC_CC BLOCK_COUNTS
set -u
tlac=$(realpath "$1")
report=$(realpath "$2")
cc=$(realpath "$3")
blocks=$(realpath "$4")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tests/checks.sh"
[ "$(uname -m)" = x86_64 ] || { echo "SKIP: x86-64 only"; exit 77; }
for tool in gcc g++ gcov readelf; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
work=$(mktemp -d)
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
cp -r "$root/trace" trace
cp "$here"/fixtures/flow/* .
gcc -c -O2 -fPIC -ffreestanding -fno-builtin -fno-stack-protector -fno-tree-loop-distribute-patterns \
    -o runtime.o trace/count_runtime.c || exit 1

# trace COMPILER SOURCE LEVEL NAME OPTIONS...: the program NAME, traced as tlac-cc does (in
# the hit form with kit=hit).
trace() {
    local compiler=$1 source=$2 level=$3 name=$4 flags=
    [ "${kit:-count}" = count ] && flags="--flags-dead DEBUG_CODE_FLAGS_DEAD --psabi-flags" ||
        flags=--psabi-flags
    shift 4
    "$compiler" -g "$level" -S -o "$name.s" "$source" &&
        "$tlac" -c '#' --labels --arch x86_64 --leaders --referenced-labels $flags --guard \
            --line-markers "$name.s" "$@" \
            --prelude ".include \"trace/x86_64/${kit:-count}.s\"" <"$name.s" >"$name.traced.s" &&
        "$compiler" -c -o "$name.o" "$name.traced.s" && "$compiler" -o "$name" "$name.o" runtime.o
}
# points PROGRAM: its trace points
points() { local size; size=$(readelf -S -W "$1" | awk '$2 == "tlac_counts" { print $6 }'); echo $((16#${size:-0} / 16)); }
lines() { grep -E '^(SF|DA|FN|FNDA|BRDA):' "$1" | sed 's|^SF:.*/|SF:|'; }

# every_block TRACED.s: the same with a trace point at every block, the records unchanged, for
# block_counts --check: in one run, each derived block's count from the counted ones alone
# against its own trace point's, and every sum of the records.
every_block() {
    awk '/^\t\.byte\t/ && pending == 0 { split($0, b, /[\t ,]+/); if (b[3] != 7 && b[4] % 2 == 0) pending = 1 }
        { print }
        /^\t\.popsection/ && pending { print " DEBUG_CODE"; pending = 0 }' "$1"
}
kept=0
all=0
for case in "gcc flow.c" "gcc flow.c 7" "g++ throw.cpp"; do
    set -- $case
    compiler=$1 source=$2
    shift 2
    for level in -O0 -O2; do
        name="${source%.*}$level${1:-}"
        "$compiler" -g "$level" -o "$name.plain" "$source" || fail "$name: untraced build"
        "./$name.plain" "$@" >"$name.out"
        status=$?
        trace "$compiler" "$source" "$level" "$name.full" || fail "$name: every trace point"
        trace "$compiler" "$source" "$level" "$name.flow" --flow-records || fail "$name: flow records"
        for form in full flow; do
            TLAC_COUNTS=$name.$form.counts "./$name.$form" "$@" >"$name.$form.out"
            check "$name $form: the untraced program's status" [ $? -eq $status ]
            check "$name $form: the untraced program's output" cmp -s "$name.out" "$name.$form.out"
            "$blocks" "$name.$form" "$name.$form.counts" >"$name.$form.blocks" ||
                fail "$name $form: block counts"
            "$report" --lcov "$name.$form.info" "$name.$form" "$name.$form.counts" >/dev/null ||
                fail "$name $form: tlac-report"
        done
        check "$name: every block's count the same, record by record" \
            diff "$name.full.blocks" "$name.flow.blocks"
        if [ "$level" = -O0 ]; then
            # Only the records name a jump table's cases: the flow form alone gives the
            # ways of flow.c's switch.
            switch_line=$(grep -n 'switch (x % 9)' "$here/fixtures/flow/flow.c" | cut -d: -f1)
            check "$name: the same report, line by line" \
                diff <(lines "$name.full.info") <(lines "$name.flow.info" | grep -v "^BRDA:$switch_line,")
            [ "$source" != flow.c ] || check "$name: the switch's ways, from the flow records" \
                [ "$(grep -c "^BRDA:$switch_line," "$name.flow.info")" -eq 8 ]
        else
            # Optimised, a trace point moves the code after it off its alignment, and where
            # the padding no longer falls after a jump through a table the report reads that
            # block's end otherwise: the same lines with code, the same lines run.
            for form in full flow; do
                grep '^DA:' "$name.$form.info" | cut -d, -f1 >"$name.$form.code"
                grep '^DA:' "$name.$form.info" | awk -F, '$2 > 0 { print $1 }' >"$name.$form.run"
            done
            check "$name: the same lines with code" diff "$name.full.code" "$name.flow.code"
            check "$name: the same lines run" diff "$name.full.run" "$name.flow.run"
        fi
        # The records' sums against one run where every block counts.
        every_block "$name.flow.traced.s" >"$name.every.s" && "$compiler" -c -o "$name.every.o" "$name.every.s" &&
            "$compiler" -o "$name.every" "$name.every.o" runtime.o || fail "$name: every block counted"
        TLAC_COUNTS=$name.every.counts "./$name.every" "$@" >/dev/null
        check "$name: in one run, every derived count its own block's and every sum holds" "$blocks" --check "$name.every" "$name.every.counts" >/dev/null
        check "$name: a record for every block" \
            [ "$(wc -l <"$name.full.blocks")" -eq "$(points "$name.full")" ]
        full=$(points "$name.full") flow=$(points "$name.flow")
        check "$name: trace points left out ($flow of $full kept)" [ "$flow" -lt "$full" ]
        kept=$((kept + flow)) all=$((all + full))
        # The hit form: a block goes without a hit cell only where another's runs with it.
        kit=hit trace "$compiler" "$source" "$level" "$name.hfull" || fail "$name: hit form"
        kit=hit trace "$compiler" "$source" "$level" "$name.hflow" --flow-hits ||
            fail "$name: hit form, flow records"
        for form in hfull hflow; do
            TLAC_COUNTS=$name.$form.counts "./$name.$form" "$@" >"$name.$form.out"
            check "$name $form: the untraced program's status" [ $? -eq $status ]
            TLAC_COUNTS=$name.$form.counts "./$name.$form" "$@" >/dev/null # two runs, added up
            "$blocks" "$name.$form" "$name.$form.counts" >"$name.$form.blocks" ||
                fail "$name $form: block hits"
            "$report" --lcov "$name.$form.info" "$name.$form" "$name.$form.counts" >/dev/null ||
                fail "$name $form: tlac-report"
        done
        check "$name: every block's hits the same, record by record" \
            diff "$name.hfull.blocks" "$name.hflow.blocks"
        check "$name: the hit form's lines run" \
            diff <(grep '^DA:' "$name.hfull.info" | awk -F, '$2 > 0') \
            <(grep '^DA:' "$name.hflow.info" | awk -F, '$2 > 0')
        hfull=$(points "$name.hfull") hflow=$(points "$name.hflow")
        # (At -O0, and in the C++ fixture whose blocks calls part, few blocks run in exactly the
        # runs of another.)
        if [ "$level" = -O2 ] && [ "$source" = flow.c ]; then
            check "$name: hit cells left out ($hflow of $hfull kept)" [ "$hflow" -lt "$hfull" ]
        else
            check "$name: no hit cell more ($hflow of $hfull kept)" [ "$hflow" -le "$hfull" ]
            echo "$name: hit cells $hflow of $hfull"
        fi
        # At -O0, against gcov's counts of the same run, the fixture's own lines. gcov counts
        # a line that holds a label alone, which owns no code; and it counts the line of a
        # setjmp once, where control comes back to it once more after each longjmp. (And the
        # line a landing pad's code is charged to reads the pad's runs too: marked in the
        # fixture, the one line where the report's rule is not yet gcov's.)
        if [ "$level" = -O0 ]; then
            mkdir -p "gcov$name" && (cd "gcov$name" && "$compiler" --coverage -O0 -o prog "../$source" &&
                ./prog "$@" >/dev/null; gcov -t "prog-${source}" 2>/dev/null) |
                awk -F: -v want="$source" '$2 + 0 == 0 && $3 == "Source" { n = split($4, p, "/"); keep = (p[n] == want) }
                    keep && $2 + 0 > 0 && $1 !~ /-/ { c = $1; gsub(/[ *]/, "", c);
                    if (c == "#####") c = 0; print "DA:" $2 + 0 "," c }' |
                awk -F'[:,]' -v src="$source" 'BEGIN { while ((getline l < src) > 0) text[++n] = l }
                    text[$2] !~ /^[a-z]+:$/ && text[$2] !~ /setjmp\(|differs from gcov/' |
                sort -u >"$name.gcov"
            awk -v want="$source" '/^SF:/ { keep = ($0 ~ "/" want "$") } keep && /^DA:/' \
                "$name.flow.info" |
                awk -F'[:,]' -v src="$source" 'BEGIN { while ((getline l < src) > 0) text[++n] = l }
                    text[$2] !~ /setjmp\(|differs from gcov/' | sort -u >"$name.ours"
            gcov_differs "$name.gcov" "$name.ours" "$source" >"$name.differ"
            check "$name: gcov's counts ($(wc -l <"$name.differ") lines differ)" is_empty "$name.differ"
            [ -s "$name.differ" ] && cat "$name.differ"
        fi
    done
done
echo "trace points kept: $kept of $all"

# Planted faults: a record that sends a block's fall-through to another block than the one it
# falls into (a count aliased to the wrong predecessor), and one that says a block after a
# call is entered only from the call's block (as if every call returned, which exit() breaks).
# Either must show, as a count that is not the run's or as a refusal.
differs() { ! cmp -s "$1" "$2"; }
plant() { # NAME SED-SCRIPT
    sed "$2" flow-O07.flow.traced.s >"planted-$1.s" && gcc -c -o "planted-$1.o" "planted-$1.s" &&
        gcc -o "planted-$1" "planted-$1.o" runtime.o || { fail "planted $1: build"; return; }
    TLAC_COUNTS=planted-$1.counts "./planted-$1" 7 >/dev/null
    if "$blocks" "planted-$1" "planted-$1.counts" >"planted-$1.blocks" 2>/dev/null; then
        check "planted $1: caught" differs "planted-$1.blocks" flow-O07.full.blocks
    else
        pass # refused
    fi
}
# A record whose fall-through enters a derived block: "FROM DERIVED".
pair=$(awk '/^\t\.quad\t/ { split($0, q, /[\t ,]+/); start = q[3]; fall = q[4] }
    /^\t\.byte\t/ { split($0, b, /[\t ,]+/); kind[start] = b[3]; flags[start] = b[4];
        if (b[3] != 7) { falls[start] = fall; order[++n] = start } }
    END { for (i = 1; i <= n; i++) { s = order[i]; f = falls[s]
        if ((kind[s] == 0 || kind[s] == 2) && f in flags && flags[f] % 2 == 0 && kind[f] != 7) {
            print s, f; exit } } }' flow-O07.flow.traced.s)
from=${pair% *} derived=${pair#* }
if [ -n "$pair" ]; then
    plant alias "s/^\(\t\.quad\t$from, \)$derived,/\1.Ltlac_block0,/"
    check "planted alias: the record was changed" differs planted-alias.s flow-O07.flow.traced.s
else
    fail "planted alias: no derived block entered by a fall-through"
fi
# The call to leave() (exit) in main: its record made a fall-through, the block after it closed.
call=$(awk '/^\.Ltlac_block[0-9]+:$/ { label = substr($1, 1, length($1) - 1) } /call\tleave/ { print label; exit }' \
    flow-O07.flow.traced.s)
after=$(awk -v call="$call" '/^\t\.quad\t/ { split($0, q, /[\t ,]+/); if (q[3] == call) print q[4] }' \
    flow-O07.flow.traced.s | head -1)
if [ -n "$call" ] && [ -n "$after" ]; then
    plant calls "/^\t\.quad\t$call, /{n;s/^\t\.byte\t5, \([0-9]*\),/\t.byte\t0, 7,/}
        /^\t\.quad\t$after, /{n;s/^\t\.byte\t\([0-9]*\), [0-9]*,/\t.byte\t\1, 2,/}"
    check "planted calls: the record was changed" differs planted-calls.s flow-O07.flow.traced.s
else
    fail "planted calls: no call of leave"
fi

# tlac-cc writes the records, and its report equals the one with every trace point.
"$cc" --count gcc -g -O2 -o cc.flow flow.c || fail "tlac-cc"
readelf -S -W cc.flow | grep -q debug_tlac_flow || fail "tlac-cc: no .debug_tlac_flow"
TLAC_COUNTS=cc.counts ./cc.flow >/dev/null
"$report" --lcov cc.info cc.flow cc.counts >/dev/null || fail "tlac-cc: tlac-report"
check "tlac-cc: the report of the records made by hand" diff <(lines flow-O2.flow.info) <(lines cc.info)
echo "flow: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
