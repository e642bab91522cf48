#!/usr/bin/env bash
# Holds the x86-64 count kit to valgrind's exact counts. Each program is built twice from the
# same assembly: untraced with line information, run under callgrind, which counts every
# instruction a line executes; and traced with --before (a trace point before every
# instruction) and the count kit, run natively. For every line of the program's own source,
# the sum of its trace points' counts (found with addr2line) must equal callgrind's count, and
# the traced program must write the same output and end the same way. The hit form must mark
# exactly the lines that ran.
# Programs: hand-written assembly (count-*.s, one instruction a line, no C library), C through
# gcc -g -O2 -S ending each way (return, exit, abort, a fatal signal), two threads, and a .S
# file through cpp. Then addr2line and gdb must name the original line of each trace point.
# With tlac-report, the hand-written programs are counted with --leaders too (a trace point at
# the first instruction of each straight-line block only), and the lines that tlac-report
# derives from them must be callgrind's as well.
# Usage: count_exact.sh TLAC COUNTS_TEXT [TLAC_REPORT]
set -u
tlac=$(realpath "$1")
counts_text=$(realpath "$2")
report=${3:+$(realpath "$3")}
root=$(cd "$(dirname "$0")/../../.." && pwd)
cases=$root/tests/trace/x86_64

[ "$(uname -m)" = x86_64 ] || { echo "SKIP: x86-64 programs run natively only"; exit 77; }
. "$root/tests/trace/kit_work.sh"
need_tools valgrind gcc as ld addr2line
gdb=$(command -v gdb || command -v gdb-multiarch) || { echo "SKIP: gdb is missing"; exit 77; }

enter_kit_work "$root"
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

gcc -c -O2 -fPIC -ffreestanding -fno-builtin -fno-stack-protector -fno-tree-loop-distribute-patterns -o runtime.o \
    trace/count_runtime.c || { echo "FAIL: the runtime does not compile"; exit 1; }

# callgrind_lines OUT SOURCE: "LINE COUNT" for each line of SOURCE (a base name) that ran.
# A cost line after calls= is the call's inclusive cost, not the line's own.
callgrind_lines() {
    awk -v want="$2" '
        function base(path) { sub(/.*\//, "", path); return path }
        /^fl=|^fi=|^fe=/ { file = base(substr($0, 4)); next }
        /^calls=/ { skip = 1; next }
        /^[0-9]/ {
            if (skip) { skip = 0; next }
            if (file == want) count[$1] += $2
        }
        END { for (line in count) print line, count[line] }' "$1" | sort -n
}

# count_lines PROGRAM COUNTS SOURCE: "LINE COUNT" for each line of SOURCE whose trace points
# counted something, the counts of a line's trace points added up.
count_lines() {
    "$counts_text" "$2" | grep -E '^0x[0-9a-f]+ [0-9]+$' >records.txt
    cut -d' ' -f1 records.txt | addr2line -e "$1" | paste -d' ' records.txt - |
        awk -v want="$3" '{
            split($3, place, ":"); file = place[1]; sub(/.*\//, "", file)
            if (file == want && $2 > 0) count[place[2]] += $2
        }
        END { for (line in count) print line, count[line] }' | sort -n
}

# run NAME PROGRAM ARGS...: runs it with its output in NAME.out and its status in NAME.status.
run() {
    local name=$1
    shift
    # In a subshell that waits, so that the shell's note on a program killed by a signal
    # goes with its standard error.
    (
        timeout 60 "$@" >"$name.out"
        echo $? >"$name.status"
    ) 2>"$name.err"
}

in_range() { [ -n "$1" ] && [ "$2" -ge "${1%-*}" ] && [ "$2" -le "${1#*-}" ]; } # FIRST-LAST LINE

# check NAME SOURCE ARGS...: plain/NAME (untraced) against count/NAME and hit/NAME (traced).
# SHARED, if set, is a range FIRST-LAST of lines that two threads run at once: there a count
# may come out lower than callgrind's (the increment is not atomic), and the loss is shown.
# WAITING, if set, is a range of lines whose counts depend on timing: they are not compared.
check() {
    local name=$1 source=$2 line want got loss=0 total=0 before=$failed
    shift 2
    failed=0
    (
        valgrind --tool=callgrind --callgrind-out-file="$name.cg" --compress-strings=no \
            --compress-pos=no --dump-instr=no --dump-line=yes "plain/$name" "$@" >"$name.plain.out"
        echo $? >"$name.plain.status"
    ) 2>"$name.valgrind"
    callgrind_lines "$name.cg" "$source" >"$name.want"
    # Callgrind counts none of the block that ends the program with the exit system call: its
    # lines say "exit block" in a comment, and run once.
    grep -n 'exit block' "$cases/$source" | cut -d: -f1 | while read -r line; do
        grep -q "^$line " "$name.want" && fail "$name: callgrind counted line $line, marked exit block"
        echo "$line 1" >>"$name.want"
    done
    sort -n -o "$name.want" "$name.want"
    [ -s "$name.want" ] || { fail "$name: callgrind counted no line of $source"; failed=1; return; }
    for form in count hit; do
        TLAC_COUNTS=$work/$name.$form.counts run "$name.$form" "$form/$name" "$@"
        cmp -s "$name.plain.status" "$name.$form.status" ||
            fail "$name $form: status $(cat "$name.$form.status"), untraced $(cat "$name.plain.status")"
        cmp -s "$name.plain.out" "$name.$form.out" || fail "$name $form: other output"
        [ -s "$name.$form.counts" ] || { fail "$name $form: no counts file"; continue; }
        count_lines "$form/$name" "$name.$form.counts" "$source" >"$name.$form.got"
    done
    if [ ! -s "$name.count.got" ]; then
        fail "$name: no trace point on a line of $source counted anything"
        return
    fi
    while read -r line want; do
        got=$(awk -v l="$line" '$1 == l { print $2 }' "$name.count.got")
        got=${got:-0}
        in_range "${WAITING:-}" "$line" && continue
        if [ -n "${SHARED:-}" ] && [ "$line" -ge "${SHARED%-*}" ] && [ "$line" -le "${SHARED#*-}" ]; then
            total=$((total + want))
            loss=$((loss + want - got))
            [ "$got" -le "$want" ] && [ "$got" -gt 0 ] ||
                fail "$name: line $line counted $got, callgrind $want (shared)"
            continue
        fi
        [ "$got" = "$want" ] || fail "$name: line $line counted $got, callgrind $want"
    done <"$name.want"
    # A line that callgrind never saw run must count nothing.
    while read -r line got; do
        in_range "${WAITING:-}" "$line" && continue
        grep -q "^$line " "$name.want" || fail "$name: line $line counted $got, callgrind saw it never run"
    done <"$name.count.got"
    cut -d' ' -f1 "$name.want" >"$name.want.lines"
    cut -d' ' -f1 "$name.hit.got" >"$name.hit.lines"
    cmp -s "$name.want.lines" "$name.hit.lines" || fail "$name hit: marks other lines than ran"
    if [ "$failed" -eq 0 ]; then
        if [ -n "${SHARED:-}" ]; then
            echo "$name: $(wc -l <"$name.want") lines as callgrind counts them; lines $SHARED, run by two threads at once: $loss of $total counts lost"
        else
            echo "$name: $(wc -l <"$name.want") lines, every count as callgrind's"
        fi
    fi
    [ "$before" -eq 0 ] || failed=1
}

mkdir -p plain count hit
prelude() { echo ".include \"trace/x86_64/$1.s\""; }

# leaders NAME SOURCE: NAME counted with --leaders; tlac-report's line counts against
# callgrind's (NAME.want, from check).
leaders() {
    local name=$1 source=$2 line want got bad=0
    cp "$source" "$name.s" # where the line table says it is, for tlac-report to read
    "$tlac" -c '#' --before --leaders --labels --line-markers "$name.s" --prelude "$(prelude count)" \
        <"$source" >"count/$name-leaders.s" || fail "$name --leaders: tlac failed"
    as -g -o "count/$name-leaders.o" "count/$name-leaders.s" &&
        ld -o "count/$name-leaders" "count/$name-leaders.o" runtime.o ||
        { fail "$name --leaders: does not build"; return; }
    TLAC_COUNTS=$work/$name.leaders.counts run "$name.leaders" "count/$name-leaders"
    cmp -s "$name.plain.status" "$name.leaders.status" || fail "$name --leaders: another status"
    mkdir -p "$name.annotated"
    "$report" --annotate "$name.annotated" "count/$name-leaders" "$name.leaders.counts" >/dev/null ||
        { fail "$name --leaders: tlac-report failed"; return; }
    # gcov text: COUNT:LINE:TEXT, the count "-" for no code and "#####" for never run.
    awk -F: '{ gsub(/ /, "", $1); gsub(/ /, "", $2) }
        $1 == "#####" { print $2, 0 } $1 ~ /^[0-9]+$/ && $2 > 0 { print $2, $1 }' \
        "$name.annotated/$name.s.gcov" >"$name.leaders.got"
    while read -r line got; do
        want=$(awk -v l="$line" '$1 == l { print $2 }' "$name.want")
        [ "${want:-0}" = "$got" ] || { fail "$name --leaders: line $line counted $got, callgrind ${want:-0}"; bad=1; }
    done <"$name.leaders.got"
    [ -s "$name.leaders.got" ] || { fail "$name --leaders: tlac-report gave no line"; bad=1; }
    [ "$bad" -eq 0 ] && echo "$name --leaders: $(grep -c . "$name.leaders.got") lines, each as callgrind's, from $(grep -c 'DEBUG_CODE' "count/$name-leaders.s") trace points"
}

# The untraced programs without the C library are linked as static PIEs for callgrind:
# valgrind 3.19 reads no symbols and no lines of a static ld -o executable (fl=???). The
# traced ones are linked as the README links them.
link() { gcc -nostdlib -static-pie -o "$@"; }

# Hand-written assembly: the line markers name the original, as -g takes them.
for source in "$cases"/count-*.s; do
    name=$(basename "$source" .s)
    as -g -o "plain/$name.o" "$source" && link "plain/$name" "plain/$name.o" ||
        { fail "$name: the untraced program does not build"; continue; }
    for form in count hit; do
        "$tlac" -c '#' --before --labels --line-markers "$name.s" --prelude "$(prelude $form)" \
            <"$source" >"$form/$name.s" || fail "$name: tlac failed"
        as -g -o "$form/$name.o" "$form/$name.s" && ld -o "$form/$name" "$form/$name.o" runtime.o ||
            fail "$name $form: the traced program does not build"
    done
    check "$name" "$name.s"
    [ -n "$report" ] && leaders "$name" "$source"
done

# C through gcc -g -O2 -S: the compiler's .loc lines give the C lines. Both builds are made
# from the same assembly, without its .p2align lines and with -fno-plt: callgrind counts the
# padding that alignment puts in the way of execution, and a PLT stub, as instructions of the
# line before them, and neither is a line of the program. And with memset and memcpy called,
# not inlined: callgrind counts each round of a rep stos as an instruction, the kit the line.
build_c() { # NAME SOURCE GCC-FLAGS...
    local name=$1 source=$2
    shift 2
    gcc -g -O2 -fno-plt -mstringop-strategy=libcall -S -o "$name.s" "$@" "$source" ||
        { fail "$name: gcc -S failed"; return 1; }
    sed -i '/^[[:space:]]*\.p2align/d' "$name.s"
    gcc -o "plain/$name" "$name.s" "$@" || { fail "$name: the untraced program does not build"; return 1; }
    for form in count hit; do
        "$tlac" -c '#' --before --prelude "$(prelude $form)" <"$name.s" >"$form/$name.s" ||
            fail "$name: tlac failed"
        gcc -c -o "$form/$name.o" "$@" "$form/$name.s" && gcc -o "$form/$name" "$form/$name.o" runtime.o "$@" ||
            { fail "$name $form: the traced program does not build"; return 1; }
    done
}
if build_c ends "$cases/ends.c"; then
    for end in return exit abort signal; do
        for dir in plain count hit; do ln -sf ends "$dir/ends-$end"; done
        check "ends-$end" ends.c "$end"
    done
fi
shared=$(sed -n 's/.*shared lines: \([0-9]*-[0-9]*\).*/\1/p' "$cases/threads.c")
waiting=$(sed -n 's/.*waiting lines: \([0-9]*-[0-9]*\).*/\1/p' "$cases/threads.c")
[ -n "$shared" ] && [ -n "$waiting" ] || fail "threads.c names no shared and waiting lines"
if build_c threads "$cases/threads.c" -pthread; then
    SHARED=$shared WAITING=$waiting check threads threads.c
fi
# The same with the atomic increment: no count lost anywhere.
if build_c threads-atomic "$cases/threads.c" -pthread -Wa,--defsym,TLAC_ATOMIC=1; then
    WAITING=$waiting check threads-atomic threads.c
fi

# C++: an inline function compiled in two files, each copy in a COMDAT group. The linker keeps
# one copy, and the records of the other must go with it ("?" in the kit's .pushsection): the
# link would fail on a record that points into a discarded copy. The one set left counts the
# calls from both files. DWARF 4: with DWARF 5, addr2line 2.40 names comdat-a.cpp for the
# header's lines of the copy, traced or not (gdb and objdump --dwarf=decodedline name
# comdat.hpp).
if command -v g++ >/dev/null; then
    built=true
    for part in a b; do
        g++ -gdwarf-4 -O2 -fno-plt -S -o "comdat-$part.s" "$cases/comdat-$part.cpp" &&
            sed -i '/^[[:space:]]*\.p2align/d' "comdat-$part.s" || built=false
        for form in count hit; do
            "$tlac" -c '#' --before --prelude "$(prelude $form)" <"comdat-$part.s" >"$form/comdat-$part.s" &&
                g++ -c -o "$form/comdat-$part.o" "$form/comdat-$part.s" || built=false
        done
    done
    if $built && g++ -o plain/comdat comdat-a.s comdat-b.s &&
        g++ -o count/comdat count/comdat-a.o count/comdat-b.o runtime.o &&
        g++ -o hit/comdat hit/comdat-a.o hit/comdat-b.o runtime.o; then
        check comdat comdat.hpp
        copies=$(nm count/comdat | grep -c ' _Z6digitsm$')
        [ "$copies" -eq 1 ] || fail "comdat: $copies copies of digits()"
    else
        fail "comdat: does not build"
    fi
else
    echo "comdat: no g++, not checked"
fi

# A .S file through cpp: tlac follows cpp's line markers, so the lines are the .S file's.
name=cpp
if gcc -g -c -o plain/cpp.o "$cases/cpp.S" && link plain/cpp plain/cpp.o; then
    gcc -E "$cases/cpp.S" >cpp.i || fail "cpp: gcc -E failed"
    for form in count hit; do
        "$tlac" -c '#' --before --line-markers cpp.S --prelude "$(prelude $form)" <cpp.i >"$form/cpp.s" ||
            fail "cpp: tlac failed"
        as -g -o "$form/cpp.o" "$form/cpp.s" && ld -o "$form/cpp" "$form/cpp.o" runtime.o ||
            fail "cpp $form: the traced program does not build"
    done
    check cpp cpp.S
else
    fail "cpp: the untraced program does not build"
fi

# addr2line and gdb on each trace point of count-branches.s: the k-th record is the trace
# point before the k-th instruction line, and must be charged to that line.
source=$cases/count-branches.s
awk '/^[A-Za-z_.0-9]*:?[ \t]+[a-z]/ && !/^[ \t]*\./ && !/^[ \t]*#/ { print NR }' "$source" >insn.lines
"$counts_text" count-branches.count.counts | grep -E '^0x' | cut -d' ' -f1 >points.txt
addr2line -e count/count-branches <points.txt | sed 's/ .*//; s/.*\///' >points.lines
if [ "$(wc -l <points.txt)" -ne "$(wc -l <insn.lines)" ]; then
    fail "addr2line: $(wc -l <points.txt) trace points for $(wc -l <insn.lines) instruction lines"
elif ! paste -d' ' insn.lines points.lines | awk '$2 != "count-branches.s:" $1 { exit 1 }'; then
    fail "addr2line: a trace point is charged to another line: $(paste -d' ' insn.lines points.lines |
        awk '$2 != "count-branches.s:" $1' | head -n 3)"
else
    echo "addr2line: $(wc -l <points.txt) trace points, each on its own line of count-branches.s"
fi
gdb_args=()
while read -r address; do gdb_args+=(-ex "info line *$address"); done <points.txt
"$gdb" -batch -nx "${gdb_args[@]}" count/count-branches 2>&1 |
    sed -n 's/^Line \([0-9]*\) of "\([^"]*\)".*/\2:\1/p' | sed 's/.*\///' >gdb.lines
if paste -d' ' insn.lines gdb.lines | awk '$2 != "count-branches.s:" $1 { bad = 1 } END { exit bad || NR == 0 }' &&
    [ "$(wc -l <gdb.lines)" -eq "$(wc -l <insn.lines)" ]; then
    echo "gdb: every trace point on its own line of count-branches.s"
else
    fail "gdb: trace points on other lines: $(paste -d' ' insn.lines gdb.lines | awk '$2 != "count-branches.s:" $1' | head -n 3)"
fi

# The step form's trace point is data after one real instruction: traced before every line
# with line markers, each step's address must be charged to the line of the instruction
# that follows the trace point (10 bytes on), not to the line before it.
"$tlac" -c '#' --before --labels --line-markers count-branches.s \
    --prelude '.include "trace/x86_64/macro.s"' -1 .include -2 trace/x86_64/step.s -q \
    <"$source" >step-branches.s || fail "step: tlac failed"
if as -g -o step-branches.o step-branches.s && ld -o step-branches step-branches.o; then
    ./step-branches 2>step.err
    sort -u step.err | sed -n 's/^step \(0x[0-9a-f]*\)$/\1/p' >step.points
    while read -r address; do
        echo "$address"
        printf '0x%x\n' $((address + 10))
    done <step.points | addr2line -e step-branches | sed 's/ .*//; s/.*\///' | paste -d' ' - - >step.lines
    if [ ! -s step.lines ] || awk '$1 != $2 || $1 !~ /^count-branches.s:[0-9]+$/ { bad = 1 } END { exit !bad }' step.lines; then
        fail "step: trace points charged to other lines: $(awk '$1 != $2' step.lines | head -n 3)"
    else
        echo "step: $(wc -l <step.lines) trace points, each on its instruction's line"
    fi
else
    fail "step: the traced program does not build"
fi

[ "$failed" -eq 0 ] && echo "x86_64: every count as callgrind's"
exit "$failed"
