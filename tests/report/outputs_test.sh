#!/usr/bin/env bash
# tlac-report's outputs keep what they name: a FIFO (with a reader and without), a symlink and
# a dangling one, a character device of the test's own, standard output; an output that is an
# input or another output is refused with nothing written; no data is an error; a failure at
# any point, the summary's write included, leaves no output behind.
# Usage: outputs_test.sh TLAC_REPORT TLAC
set -u
report=$(realpath "$1")
tlac=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tests/checks.sh"
[ "$(uname -m)" = x86_64 ] || { echo "SKIP: x86-64 programs run natively only"; exit 77; }
for tool in as ld gcc timeout; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
work=$(mktemp -d)
[ -n "${KEEP:-}" ] && echo "kept: $work" || trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir -p trace
cp -r "$root/trace/." trace/
cp "$here/fixtures/loop.s" .

# The hand-written program, counted.
gcc -c -O2 -fPIC -ffreestanding -fno-builtin -fno-stack-protector \
    -fno-tree-loop-distribute-patterns -o runtime.o trace/count_runtime.c || exit 1
"$tlac" --before --labels --line-markers loop.s --prelude '.include "trace/x86_64/count.s"' \
    <loop.s >loop.count.s && as -g -o loop.count.o loop.count.s &&
    ld --build-id -o loop.count loop.count.o runtime.o || { fail "build loop.count"; exit 1; }
TLAC_COUNTS=loop.counts ./loop.count
cp loop.counts counts.copy
cp loop.count program.copy
cp loop.s source.copy
# What each output holds, written to plain new files.
SOURCE_DATE_EPOCH=1 "$report" --lcov ref.info --cobertura ref.xml loop.count loop.counts >ref.summary ||
    { fail "the report of plain files"; exit 1; }
export SOURCE_DATE_EPOCH=1
# Nodes of the test's own: never the machine's devices.
devices=1
mknod null c 1 3 2>/dev/null && mknod full c 1 7 2>/dev/null || devices=0

kind() { stat -c %F "$1"; }
# in_private_dev COMMAND...: COMMAND with /dev a folder of the test's own (a mount namespace of
# its own), where /dev/stdout is a link to /proc/self/fd/1 as on the machine: a run that went
# wrong could otherwise replace the machine's /dev/stdout, or write a file there when something
# else has removed it. Fails (status 99) where no namespace can be had.
mkdir private-dev
in_private_dev() {
    unshare -m sh -c 'mount --bind "$1" /dev && rm -f /dev/stdout && ln -s /proc/self/fd/1 /dev/stdout || exit 99
        shift; exec "$@"' sh "$work/private-dev" "$@"
}
private_dev=1
in_private_dev true || { private_dev=0; echo "note: unshare -m is not allowed here: /dev/stdout not checked"; }
# run OPTION TARGET: the report with OPTION TARGET; its status in $status.
run() {
    timeout 20 "$report" "$1" "$2" loop.count loop.counts >run.out 2>run.err
    status=$?
}

for option in --lcov --cobertura; do
    ref=ref.info
    [ "$option" = --cobertura ] && ref=ref.xml
    # A FIFO with a reader: the reader gets the whole output, the FIFO stays.
    rm -f fifo got && mkfifo fifo
    cat fifo >got & # ended below if the report never opens the FIFO
    reader=$!
    # The reader must be waiting in its open before the report looks for one (on a loaded
    # machine it may not have got there yet); a report that did not open it ends the reader.
    for ((tries = 0; tries < 200; tries++)); do
        [ "$(cat /proc/$reader/wchan 2>/dev/null)" = wait_for_partner ] && break
        sleep 0.05
    done
    run "$option" fifo
    [ "$status" -eq 0 ] || kill "$reader" 2>/dev/null
    wait "$reader"
    check "$option FIFO with a reader: status 0 ($status)" [ "$status" -eq 0 ]
    check "$option FIFO with a reader: the reader got it" cmp -s got "$ref"
    check "$option FIFO with a reader: still a FIFO" [ "$(kind fifo)" = fifo ]
    # Without a reader: no hang, status 2, still a FIFO, no other output left.
    rm -f other.info
    timeout 20 "$report" "$option" fifo --annotate ann.fifo loop.count loop.counts >run.out 2>run.err
    status=$?
    check "$option FIFO without a reader: status 2 ($status)" [ "$status" -eq 2 ]
    check "$option FIFO without a reader: says so" grep -q "^tlac-report: fifo: no process reads this FIFO" run.err
    check "$option FIFO without a reader: still a FIFO" [ "$(kind fifo)" = fifo ]
    check "$option FIFO without a reader: no other output" [ ! -e ann.fifo ]
    check "$option FIFO without a reader: no summary" is_empty run.out
    # A symlink: its target written, the link kept.
    rm -f link target && printf 'old\n' >target && ln -s target link
    run "$option" link
    check "$option symlink: the target written" cmp -s target "$ref"
    check "$option symlink: still a link" [ -L link ]
    # A dangling symlink: its target made.
    rm -f dangling made && ln -s made dangling
    run "$option" dangling
    check "$option dangling symlink: the target made" cmp -s made "$ref"
    check "$option dangling symlink: still a link" [ -L dangling ]
    if [ "$devices" = 1 ]; then
        run "$option" null
        check "$option device: status 0" [ "$status" -eq 0 ]
        check "$option device: still a character device" [ "$(kind null)" = "character special file" ]
        run "$option" full
        check "$option full device: status 2" [ "$status" -eq 2 ]
        check "$option full device: says why" grep -q '^tlac-report: full: No space left on device' run.err
        check "$option full device: still a character device" [ "$(kind full)" = "character special file" ]
    fi
    # Standard output, by either name: the output there, the summary on standard error.
    names=(- /proc/self/fd/1)
    [ "$private_dev" = 1 ] && names+=(/dev/stdout)
    for name in "${names[@]}"; do
        run_here=()
        [ "$name" = /dev/stdout ] && run_here=(in_private_dev)
        "${run_here[@]}" "$report" "$option" "$name" loop.count loop.counts >stdout.got 2>stdout.err
        check "$option $name: the output on standard output" cmp -s stdout.got "$ref"
        check "$option $name: the summary on standard error" cmp -s stdout.err ref.summary
        check "$option $name: no file named $name" [ ! -e ./- ]
    done
    check "$option: no temporary file left" [ -z "$(ls -A | grep '^\.')" ]
done

# The annotated copies too: a symlink in the folder is followed, a device kept.
rm -rf ann && mkdir ann && ln -s ../ann.target ann/loop.s.gcov
"$report" --annotate ann loop.count loop.counts >/dev/null 2>run.err
check "--annotate symlink: the target written" grep -q '^ *-: *0:Source:' ann.target
check "--annotate symlink: still a link" [ -L ann/loop.s.gcov ]
if [ "$devices" = 1 ]; then
    rm -rf ann && mkdir ann && mknod ann/loop.s.gcov c 1 3
    "$report" --annotate ann loop.count loop.counts >/dev/null 2>run.err
    check "--annotate device: status 0" [ $? -eq 0 ]
    check "--annotate device: still a device" [ "$(kind ann/loop.s.gcov)" = "character special file" ]
fi

# An output that is an input, or another output: status 2, nothing written.
ln -f loop.counts hard.counts
ln -sf loop.count program.link
cases=(
    "the counts file|--lcov loop.counts|is the input loop.counts"
    "the program|--cobertura loop.count|is the input loop.count"
    "a hard link to the counts|--lcov hard.counts|is the input loop.counts"
    "a symlink to the program|--lcov program.link|is the input loop.count"
    "a source of the program|--lcov loop.s|is the input $work/loop.s"
    "one file for two outputs|--lcov same.out --cobertura same.out|is the same file as --lcov same.out"
    "one file by two names|--lcov same.out --cobertura ./same.out|is the same file as --lcov same.out"
    "standard output twice|--lcov - --cobertura /proc/self/fd/1|is the same file as --lcov -"
    "the trace with an output on standard output|--trace --lcov -|standard output already carries"
)
for case in "${cases[@]}"; do
    IFS='|' read -r name arguments message <<<"$case"
    rm -f same.out
    # shellcheck disable=SC2086
    "$report" $arguments loop.count loop.counts >run.out 2>run.err
    status=$?
    check "$name: status 2 ($status)" [ "$status" -eq 2 ]
    check "$name: says '$message'" grep -q "^tlac-report: .*$message" run.err
    check "$name: the counts kept" cmp -s loop.counts counts.copy
    check "$name: the program kept" cmp -s loop.count program.copy
    check "$name: the source kept" cmp -s loop.s source.copy
    check "$name: nothing written" sh -c '[ ! -e same.out ] && [ ! -s run.out ]'
done
cp loop.counts stdin.counts
"$report" --lcov stdin.counts loop.count <stdin.counts >run.out 2>run.err
check "standard input as an output: status 2" [ $? -eq 2 ]
check "standard input as an output: kept" cmp -s stdin.counts counts.copy
"$report" loop.count loop.counts >>loop.counts 2>run.err
check "standard output onto the counts: status 2" [ $? -eq 2 ]
check "standard output onto the counts: kept" cmp -s loop.counts counts.copy

# No data: an error, unless an empty report is asked for.
: >empty.counts
"$report" --lcov empty.info loop.count empty.counts >run.out 2>run.err
check "an empty counts file: status 2" [ $? -eq 2 ]
check "an empty counts file: no data" grep -q '^tlac-report: empty.counts: no data' run.err
check "an empty counts file: no output" [ ! -e empty.info ]
"$report" --lcov empty.info loop.count </dev/null >run.out 2>run.err
check "empty standard input: status 2" [ $? -eq 2 ]
check "empty standard input: no data" grep -q '^tlac-report: standard input: no data' run.err
"$report" --allow-empty --lcov empty.info loop.count empty.counts >run.out 2>run.err
check "--allow-empty: status 0" [ $? -eq 0 ]
check "--allow-empty: the report written" [ -e empty.info ]
check "--allow-empty: nothing reported run" sh -c "! grep -q '^DA:[0-9]*,[1-9]' empty.info"

# The summary cannot be written: no output is left, and no temporary file.
if [ "$devices" = 1 ]; then
    mkdir out
    "$report" --lcov out/a.info --cobertura out/a.xml --annotate out/ann loop.count loop.counts \
        >full 2>run.err
    check "the summary not written: status 2" [ $? -eq 2 ]
    check "the summary not written: says so" grep -q '^tlac-report: standard output: No space' run.err
    check "the summary not written: no output left" [ -z "$(ls -A out)" ]
fi

echo "tlac-report outputs: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
