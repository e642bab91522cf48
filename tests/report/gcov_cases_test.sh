#!/usr/bin/env bash
# Small C files whose lines gcc -O0 lays out in blocks of several lines (fixtures/gcov_cases.c),
# built with --coverage and through tlac-cc --count, run
# alike: every line that gcov counts and that has code here must have gcov's count, and no
# line that gcov counts and whose code has a row in the line table may be missing; and built
# optimised, a program whose only trace point falls in a header's inline code (fixtures/inline)
# keeps both its files in the report. On x86-64
# natively, and on AArch64, ARM and RISC-V under qemu-user against the cross gcov where those
# are installed (each missing one is named and left out).
# Usage: gcov_cases_test.sh TLAC_CC TLAC_REPORT
set -u
cc=$(realpath "$1")
report=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tests/checks.sh"
command -v python3 >/dev/null || { echo "SKIP: python3 is missing"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
cp "$here/fixtures/gcov_cases.c" .

# compare GCOV_TEXT INFO PROGRAM: the lines where the two differ, as "LINE gcov ours".
compare() {
    python3 - "$@" <<'PY'
import subprocess, sys
gcov, ours, rows = {}, {}, set()
for line in open(sys.argv[1], errors="replace"):
    count, number = (line.split(":", 2) + ["", ""])[:2]
    count, number = count.strip().rstrip("*"), number.strip()
    if number.isdigit() and number != "0" and count != "-":
        gcov[int(number)] = 0 if count in ("#####", "=====") else int(count)
for line in open(sys.argv[2]):
    if line.startswith("DA:"):
        number, count = line[3:].split(",")[:2]
        ours[int(number)] = int(count)
dump = subprocess.run(["readelf", "--debug-dump=decodedline", sys.argv[3]],
                      capture_output=True, text=True).stdout
for line in dump.splitlines():
    p = line.split()
    if len(p) >= 3 and p[0] == "gcov_cases.c" and p[1].isdigit():
        rows.add(int(p[1]))
for number in sorted(gcov):
    if number in ours and ours[number] != gcov[number]:
        print(number, gcov[number], ours[number])
    elif number not in ours and number in rows:
        print(number, gcov[number], "none")
PY
}

# branches GCOV_TEXT INFO: the two-way branches of ours (BRDA) that are not one of gcov's on
# their line (gcov -b: branch 2k and 2k + 1 are one branch's two ways, in either order).
branches() {
    python3 - "$@" <<'PY'
import sys
from collections import Counter
gcov, ours, line, ways = {}, {}, None, []
for text in open(sys.argv[1], errors="replace"):
    if text.startswith("branch"):
        ways.append(0 if "never" in text else int(text.split()[3]))
        continue
    count, number = (text.split(":", 2) + ["", ""])[:2]
    if number.strip().isdigit():
        if line is not None and ways:
            gcov.setdefault(line, Counter()).update(
                tuple(sorted(ways[k:k + 2])) for k in range(0, len(ways) - 1, 2))
        line, ways = int(number), []
if line is not None and ways:
    gcov.setdefault(line, Counter()).update(
        tuple(sorted(ways[k:k + 2])) for k in range(0, len(ways) - 1, 2))
taken = {}
for text in open(sys.argv[2]):
    if text.startswith("BRDA:"):
        number, block, way, count = text[5:].strip().split(",")
        taken.setdefault((int(number), block), []).append(0 if count == "-" else int(count))
for (number, block), ways in sorted(taken.items()):
    ours.setdefault(number, Counter())[tuple(sorted(ways))] += 1
for number in sorted(ours):
    extra = ours[number] - gcov.get(number, Counter())
    if extra:
        print(number, "gcov", sorted(gcov.get(number, Counter()).elements()), "ours", sorted(ours[number].elements()))
PY
}

for arch in x86_64 aarch64 arm riscv64; do
    case $arch in
    x86_64) prefix='' run=() ;;
    aarch64) prefix=aarch64-linux-gnu- run=(qemu-aarch64) ;;
    arm) prefix=arm-linux-gnueabihf- run=(qemu-arm) ;;
    riscv64) prefix=riscv64-linux-gnu- run=(qemu-riscv64) ;;
    esac
    missing=
    for tool in "${prefix}gcc" "${prefix}gcov" readelf "${run[@]}"; do
        command -v "$tool" >/dev/null || missing=$tool
    done
    if [ -n "$missing" ]; then
        echo "note: $missing is missing: $arch not checked"
        continue
    fi
    if [ "$arch" = x86_64 ] && [ "$(uname -m)" != x86_64 ]; then
        echo "note: x86-64 programs run natively only: not checked"
        continue
    fi
    mkdir "$arch" && cd "$arch" || exit 1
    # Linked as the compiler links by default: calls into the C library go through the PLT.
    [ -z "$prefix" ] || export QEMU_LD_PREFIX=/usr/${prefix%-}
    "${prefix}gcc" --coverage -O0 -o plain ../gcov_cases.c &&
        "${run[@]}" ./plain x >plain.out &&
        "${prefix}gcov" -b -c -t plain-gcov_cases.gcda >gcov.txt 2>/dev/null ||
        { fail "$arch: the --coverage build and run"; cd ..; continue; }
    "$cc" --count "${prefix}gcc" -g -O0 -o traced ../gcov_cases.c ||
        { fail "$arch: tlac-cc"; cd ..; continue; }
    TLAC_COUNTS=traced.counts "${run[@]}" ./traced x >traced.out
    check "$arch: the traced program's status" [ $? -eq 0 ]
    check "$arch: the traced program's output" cmp -s plain.out traced.out
    "$report" --lcov traced.info traced traced.counts >/dev/null
    check "$arch: tlac-report" [ $? -eq 0 ]
    compare gcov.txt traced.info traced >differ.txt
    check "$arch: gcov counts lines" [ "$(grep -c '^ *[0-9]*\*\?:' gcov.txt)" -ge 40 ]
    check "$arch: every line has gcov's count ($(tr '\n' ';' <differ.txt))" is_empty differ.txt
    # Every branch from the counts is one of gcov's on its line, with gcov's two counts.
    branches gcov.txt traced.info >branches.txt
    check "$arch: branches from the counts" grep -q '^BRDA:' traced.info
    check "$arch: every branch is gcov's ($(tr '\n' ';' <branches.txt))" is_empty branches.txt
    # Optimised: a file whose code holds no trace point of its own, amid a block of another
    # file's, is reported with the lines of both.
    "$cc" --count "${prefix}gcc" -g -O2 -o inline "$here/fixtures/inline/main.c" &&
        TLAC_COUNTS=inline.counts "${run[@]}" ./inline &&
        "$report" --lcov inline.info inline inline.counts >inline.summary ||
        fail "$arch: the inline program"
    check "$arch: both files of the inline program ran" sh -c "
        grep -q '^SF:.*/inline/helper\.h\$' inline.info && grep -q '^SF:.*/inline/main\.c\$' inline.info &&
        ! grep -q '^DA:[0-9]*,0\$' inline.info && ! grep -q 'left out' inline.summary"
    cd .. || exit 1
done
echo "gcov_cases: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
