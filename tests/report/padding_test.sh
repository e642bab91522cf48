#!/usr/bin/env bash
# BRDA where .p2align pads the code (fixtures/padding/ARCH.s): a branch over a jump to an
# aligned label, and a function whose last block jumps back and is followed by the padding
# that aligns the next function. The padding's length depends on the size of the code before
# it, so it differs between the forms of one program (free registers or saved ones): the
# count form's branches must not. The fixture is built twice, padded and with every .p2align
# at 0 (the same lines), traced with the count kit and the step kit, run under qemu-user; the
# count form's BRDA must be the same in both builds, the ones the program's logic gives, and
# the step trace's, which sees each branch go.
# Usage: padding_test.sh ARCH TLAC TLAC_REPORT   (ARCH: aarch64 or riscv64)
set -u
arch=$1
tlac=$(realpath "$2")
report=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tests/checks.sh"
case $arch in
aarch64) prefix=aarch64-linux-gnu- norelax=() ;;
riscv64) prefix=riscv64-linux-gnu- norelax=(--no-relax) ;;
*) echo "usage: padding_test.sh aarch64|riscv64 TLAC TLAC_REPORT" >&2; exit 2 ;;
esac
for tool in "${prefix}as" "${prefix}ld" "${prefix}gcc" "qemu-$arch"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
cp -r "$root/trace" .
"${prefix}gcc" -c -O2 -fPIC -ffreestanding -fno-builtin -fno-stack-protector \
    -fno-tree-loop-distribute-patterns -o runtime.o trace/count_runtime.c || exit 1
cp "$here/fixtures/padding/$arch.s" padded.s
sed 's/\.p2align [0-9]*/.p2align 0/' padded.s >flat.s
check "the flat build keeps every line" [ "$(wc -l <flat.s)" -eq "$(wc -l <padded.s)" ]
# The branches: odd numbers 5 of 10, the loop 9 of 10, count's loop 2 of 3. count's entry test
# (never taken) has no BRDA: both its ends are entered from elsewhere too (its fall-through
# by the jump of the padded last block), so its counts are not known.
expected=(10,0,0,5 10,0,1,5 15,0,0,9 15,0,1,1)
[ "$arch" = aarch64 ] && expected+=(27,0,0,2 27,0,1,1)
[ "$arch" = riscv64 ] && expected+=(26,0,0,2 26,0,1,1)
printf 'BRDA:%s\n' "${expected[@]}" >expected
for build in padded flat; do
    "$tlac" --before --labels --line-markers $build.s \
        --prelude ".set TLAC_BEFORE, 1; .include \"trace/$arch/count.s\"" <$build.s >$build.count.s &&
        "${prefix}as" -g -o $build.count.o $build.count.s &&
        "${prefix}ld" --build-id "${norelax[@]}" -o $build.count $build.count.o runtime.o ||
        { fail "$build count: build"; continue; }
    TLAC_COUNTS=$build.counts "qemu-$arch" ./$build.count
    check "$build count: the program's status" [ $? -eq 8 ]
    "$report" --lcov $build.count.info $build.count $build.counts >/dev/null 2>err
    check "$build count: status 0" [ $? -eq 0 ]
    check "$build count: the branches the program's logic gives" diff expected <(grep '^BRDA:' $build.count.info)

    "$tlac" --before --labels --line-markers $build.s --prelude ".include \"trace/$arch/macro.s\"" \
        -1 .include -2 "trace/$arch/step.s" -q <$build.s >$build.step.s &&
        "${prefix}as" -g -o $build.step.o $build.step.s &&
        "${prefix}ld" "${norelax[@]}" -o $build.step $build.step.o ||
        { fail "$build step: build"; continue; }
    "qemu-$arch" ./$build.step 2>$build.steps
    check "$build step: the program's status" [ $? -eq 8 ]
    "$report" --lcov $build.step.info $build.step $build.steps >/dev/null 2>err
    check "$build step: status 0" [ $? -eq 0 ]
    # Each branch of the count form that the step trace tells apart has its counts there.
    grep '^BRDA:' $build.step.info >$build.step.brda
    check "$build step: branches seen" [ -s $build.step.brda ]
    awk -F'[:,]' 'NR == FNR { step[$2] = 1; next } $1 == "BRDA" && ($2 in step)' \
        $build.step.brda $build.count.info >$build.both
    check "$build: branches in both forms" [ -s $build.both ]
    check "$build: the step trace's counts of the count form's branches" \
        diff $build.both <(grep -Fxf $build.both $build.step.brda)
done
check "the padded and the flat build: the same lines" \
    diff <(grep '^DA:' padded.count.info) <(grep '^DA:' flat.count.info)
echo "padding_test $arch: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
