#!/usr/bin/env bash
# tlac-report on one architecture's real kits: the same program (fixtures/arch/ARCH.s: a loop
# through a call, a branch never taken, lines never run) traced with --before --line-markers
# in the count, hit and step forms, assembled with as -g, run (under qemu-user but on
# x86-64), reported: every line's count must be the one the program's logic gives
# (fixtures/arch/expected). The step form is run as a PIE too, so that its load bias must be
# worked out. Exits 77 (skipped) where the architecture's tools are missing.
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
for tool in "${prefix}as" "${prefix}ld" "${prefix}gcc" "${run[@]}"; do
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
for form in count hit; do
    "$tlac" --before --labels --line-markers prog.s --prelude ".include \"trace/$arch/$form.s\"" \
        <prog.s >$form.s && "${prefix}as" -g -o $form.o $form.s &&
        "${prefix}ld" --build-id "${norelax[@]}" -o $form $form.o runtime.o ||
        { fail "$form: build"; continue; }
    TLAC_COUNTS=$form.counts "${run[@]}" ./$form
    check "$form: the program's status" [ $? -eq 55 ]
    "$report" --lcov $form.info $form $form.counts >summary.$form 2>err.$form
    check "$form: status 0" [ $? -eq 0 ]
    check "$form: no message" is_empty err.$form
    if [ $form = count ]; then
        check "count: every line's count" diff "$here/fixtures/arch/expected" <(grep '^DA:' count.info)
    else
        check "hit: every line run" diff <(sed 's/,[1-9][0-9]*$/,1/' "$here/fixtures/arch/expected") \
            <(grep '^DA:' hit.info)
    fi
    check "$form: work is a function" grep -qx 'FN:15,work' $form.info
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
"$report" --trace step step.steps >trace.txt
check "--trace: the steps as source lines" \
    diff <(sed '/^$/,$d' trace.txt | head -n 4 | cut -d: -f1-2) <(printf 'prog.s:%s\n' 5 6 7 15)

echo "tlac-report on $arch: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
