#!/usr/bin/env bash
# Thumb-2 at -Os: gcc if-converts `r->overflows++;` into an IT block whose condition never
# holds. Traced through tlac-cc under qemu-arm, every line's count is the cross gcov's: the
# line of the failed condition reads 0, not the count of the block around it.
# Exits 77 (skipped) where a tool is missing.
# Usage: it_block_test.sh TLAC_CC TLAC_REPORT
set -u
cc=$(realpath "$1")
report=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tests/checks.sh"
for tool in arm-linux-gnueabihf-gcc arm-linux-gnueabihf-gcov qemu-arm; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
work=$(mktemp -d)
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
cp "$here/fixtures/it_ring.c" ring.c
gcc=(arm-linux-gnueabihf-gcc -Os -mthumb -static)

check "gcc -Os writes an IT block here" sh -c "${gcc[*]} -S -o - ring.c | grep -qE '^\s+it'"
"${gcc[@]}" --coverage -o ring.gcov ring.c && qemu-arm ./ring.gcov
status=$?
arm-linux-gnueabihf-gcov -t ring.gcov-ring.gcda 2>/dev/null |
    awk -F: '$1 ~ /[0-9#]/ && $2 + 0 > 0 { gsub(/ /, "", $1); gsub(/ /, "", $2); sub(/\*$/, "", $1)
             print "DA:" $2 "," ($1 == "#####" ? 0 : $1) }' >gcov.lines
check "gcov: the overflow line never ran" grep -qx 'DA:5,0' gcov.lines
for form in count hit; do
    TLAC_CC_KIT="$root/trace" "$cc" --$form "${gcc[@]}" -o ring.$form ring.c ||
        { fail "$form: build"; continue; }
    TLAC_COUNTS=ring.$form.counts qemu-arm ./ring.$form
    check "$form: the status of the untraced program" [ $? -eq "$status" ]
    "$report" --lcov ring.$form.info ring.$form ring.$form.counts >/dev/null
    check "$form: the overflow line never ran" grep -qx 'DA:5,0' ring.$form.info
done
# At -Os the line table gives the test of line 7 and the closing brace no instruction of the
# path that runs, where gcov counts its own statements: no line may read run that gcov has unrun.
check "count: no line run that gcov has never run" [ -z "$(awk -F'[:,]' 'NR == FNR { if ($3 == 0) unrun[$2]; next }
    /^DA:/ && $3 > 0 && ($2 in unrun)' gcov.lines ring.count.info)" ]
echo "it_block: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
