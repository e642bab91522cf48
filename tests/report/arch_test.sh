#!/usr/bin/env bash
# tlac-report on one architecture's real kits: the same program (fixtures/arch/ARCH.s: a loop
# through a call, a branch never taken, lines never run) traced with --before --line-markers
# in the count, hit and step forms, assembled with as -g, run (under qemu-user but on
# x86-64), reported: every line's count must be the one the program's logic gives
# (fixtures/arch/expected). The step form is run as a PIE too, so that its load bias must be
# worked out, and the object is reported from offsets into its code. Exits 77 (skipped) where the architecture's tools are missing.
# Usage: arch_test.sh ARCH TLAC TLAC_REPORT
set -u
arch=$1
tlac=$(realpath "$2")
report=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tests/checks.sh"
run=()
case $arch in
x86_64) prefix='' run=() ;;
aarch64) prefix=aarch64-linux-gnu- run=(qemu-aarch64) ;;
arm) prefix=arm-linux-gnueabihf- run=(qemu-arm) ;;
riscv64) prefix=riscv64-linux-gnu- run=(qemu-riscv64) ;;
*) echo "usage: arch_test.sh x86_64|aarch64|arm|riscv64 TLAC TLAC_REPORT" >&2; exit 2 ;;
esac
if [ "$arch" = x86_64 ] && [ "$(uname -m)" != x86_64 ]; then
    echo "SKIP: x86-64 programs run natively only"; exit 77
fi
for tool in "${prefix}as" "${prefix}ld" "${prefix}gcc" "${prefix}readelf" "${run[@]}"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
cp -r "$root/trace" .
cp "$here/fixtures/arch/$arch.s" prog.s
norelax=()
[ "$arch" = riscv64 ] && norelax=(--no-relax)

"${prefix}gcc" -c -O2 -fPIC -ffreestanding -fno-builtin -fno-stack-protector \
    -fno-tree-loop-distribute-patterns -o runtime.o trace/count_runtime.c || exit 1
# With --leaders a trace point stands only where a straight-line block starts, and every
# other line takes its block's count: the counts must come out the same.
placements=(every)
if "$tlac" --help 2>&1 | grep -q -- --leaders; then
    placements+=(leaders)
else
    echo "note: this tlac has no --leaders, not checked"
fi
for placement in "${placements[@]}"; do
    extra=()
    [ "$placement" = leaders ] && extra=(--leaders)
    for form in count hit; do
        name=$form
        [ "$placement" = leaders ] && name=$form.leaders
        "$tlac" --before "${extra[@]}" --labels --line-markers prog.s \
            --prelude ".set TLAC_BEFORE, 1; .include \"trace/$arch/$form.s\"" <prog.s >$name.s &&
            "${prefix}as" -g -o $name.o $name.s &&
            "${prefix}ld" --build-id "${norelax[@]}" -o $name $name.o runtime.o ||
            { fail "$name: build"; continue; }
        TLAC_COUNTS=$name.counts "${run[@]}" ./$name
        check "$name: the program's status" [ $? -eq 55 ]
        "$report" --lcov $name.info $name $name.counts >summary.$name 2>err.$name
        check "$name: status 0" [ $? -eq 0 ]
        check "$name: no message" is_empty err.$name
        if [ $form = count ]; then
            check "$name: every line's count" diff "$here/fixtures/arch/expected" <(grep '^DA:' $name.info)
        else
            check "$name: every line run" diff <(sed 's/,[1-9][0-9]*$/,1/' "$here/fixtures/arch/expected") \
                <(grep '^DA:' $name.info)
        fi
        check "$name: work is a function" grep -qx 'FN:15,work' $name.info
    done
done
check "count: work ran 10 times" grep -qx 'FNDA:10,work' count.info
check "count: the summary" grep -qE '^ +12 +10 +83\.3%  prog\.s$' summary.count

# The step form, at link-time addresses and as a PIE loaded where the system likes.
"$tlac" --before --labels --line-markers prog.s --prelude ".include \"trace/$arch/macro.s\"" \
    -1 .include -2 "trace/$arch/step.s" -q <prog.s >step.s && "${prefix}as" -g -o step.o step.s &&
    "${prefix}ld" "${norelax[@]}" -o step step.o &&
    "${prefix}ld" -pie --no-dynamic-linker "${norelax[@]}" -o step.pie step.o ||
    { fail "step: build"; exit 1; }
for program in step step.pie; do
    "${run[@]}" ./$program 2>$program.steps
    check "$program: the program's status" [ $? -eq 55 ]
    "$report" --lcov $program.info $program $program.steps >summary.$program 2>err.$program
    check "$program: status 0" [ $? -eq 0 ]
    check "$program: no message" is_empty err.$program
    check "$program: every line's count" diff "$here/fixtures/arch/expected" <(grep '^DA:' $program.info)
done
check "step.pie: a load bias was taken out" grep -q 'load bias 0x' summary.step.pie
# A step trace tells each conditional branch's ways: b.ne loop 9 of 10, the test never.
check "step: the branches taken and not" diff <(printf 'BRDA:9,0,0,9\nBRDA:9,0,1,1\nBRDA:10,0,0,0\nBRDA:10,0,1,1\n') \
    <(grep '^BRDA:' step.info)
check "count: the step trace's branches, from the counts" diff <(grep '^BRDA:' step.info) <(grep '^BRDA:' count.info)
# The object itself: its addresses are offsets into its .text, as objdump shows them.
text=$(("0x$("${prefix}readelf" -SW step |
    awk '{ for (i = 1; i < NF; i++) if ($i == ".text") print $(i + 2) }')"))
while read -r _ address; do printf 'step 0x%x\n' $((address - text)); done <step.steps >object.steps
"$report" --lcov object.info step.o object.steps >/dev/null 2>err.object
check "object: status 0" [ $? -eq 0 ]
check "object: every line's count" diff "$here/fixtures/arch/expected" <(grep '^DA:' object.info)
"$report" --trace step step.steps >trace.txt
check "--trace: the steps as source lines" \
    diff <(sed '/^$/,$d' trace.txt | head -n 4 | cut -d: -f1-2) <(printf 'prog.s:%s\n' 5 6 7 15)

# C compiled with gcc -g -O0 -S, traced with the count kit: every line's count is gcov's.
cp "$here/fixtures/arch/collatz.c" .
static=()
[ "${#run[@]}" -gt 0 ] && static=(-static)
if "${prefix}gcc" --coverage -O0 "${static[@]}" -o collatz.gcov collatz.c && "${run[@]}" ./collatz.gcov &&
    "${prefix}gcov" -t collatz.gcov-collatz.gcda >gcov.txt 2>/dev/null; then
    awk -F: '$1 ~ /[0-9#]/ && $2 + 0 > 0 { gsub(/ /, "", $1); gsub(/ /, "", $2); sub(/\*$/, "", $1)
             print "DA:" $2 "," ($1 == "#####" ? 0 : $1) }' gcov.txt >gcov.lines
    check "C: gcov has counts" [ -s gcov.lines ]
else
    fail "C: gcov"
fi
"${prefix}gcc" -g -O0 -S -o collatz.c.s collatz.c || fail "C: gcc -S"
for placement in "${placements[@]}"; do
    extra=()
    [ "$placement" = leaders ] && extra=(--leaders)
    if "$tlac" --before "${extra[@]}" --labels --it-blocks --prelude ".set TLAC_BEFORE, 1; .include \"trace/$arch/count.s\"" \
        <collatz.c.s >collatz.$placement.s &&
        "${prefix}gcc" -g "${static[@]}" -o collatz.$placement collatz.$placement.s runtime.o; then
        TLAC_COUNTS=collatz.$placement.counts "${run[@]}" ./collatz.$placement
        check "C, $placement: the traced program succeeds" [ $? -eq 0 ]
        "$report" --lcov collatz.$placement.info collatz.$placement collatz.$placement.counts >/dev/null
        check "C -O0, $placement: every line and count as gcov's" \
            [ -z "$(gcov_differs gcov.lines <(grep '^DA:' collatz.$placement.info) collatz.c | tee -a differences)" ]
    else
        fail "C, $placement: build"
    fi
done

echo "tlac-report on $arch: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
