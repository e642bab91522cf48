#!/usr/bin/env bash
# Small C and C++ files whose lines gcc -O0 lays out in blocks of several lines
# (fixtures/gcov_cases.c, fixtures/gcov_cxx), built with --coverage and through tlac-cc --count, run
# alike: every line that gcov counts and that has code here must have gcov's count, and no
# line that gcov counts and whose code has a row in the line table may be missing, and each
# line's branches (fixtures/switches.c: switches of every kind) and Cobertura's conditions are
# gcov -b's; and built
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
cp "$here/fixtures/gcov_cases.c" "$here/fixtures/switches.c" .

# compare GCOV_TEXT INFO PROGRAM NAME...: the lines of the files NAME... where the two differ,
# as "FILE:LINE gcov ours". GCOV_TEXT holds gcov -t's listings of one or more units: a file's
# counts are their sum, each from the main listing (not the one of each instance of a template
# or inline function between rules).
compare() {
    python3 - "$@" <<'PY'
import os, subprocess, sys
names = set(sys.argv[4:])
gcov, ours, rows = {}, {}, set()
name, group, after_rule = None, False, False
for line in open(sys.argv[1], errors="replace"):
    if line.startswith("------------------"):
        after_rule = True
        continue
    if after_rule:
        after_rule = False
        group = line.rstrip().endswith(":") and line[:1] not in " \t"
    if group:
        continue
    count, number, text = (line.rstrip("\n").split(":", 2) + ["", ""])[:3]
    count, number = count.strip().rstrip("*"), number.strip()
    if number == "0" and text.startswith("Source:"):
        name = os.path.basename(text[7:])
    elif name in names and number.isdigit() and count != "-":
        key = (name, int(number))
        gcov[key] = gcov.get(key, 0) + (0 if count in ("#####", "=====") else int(count))
for line in open(sys.argv[2]):
    if line.startswith("SF:"):
        name = os.path.basename(line[3:].strip())
    elif line.startswith("DA:") and name in names:
        number, count = line[3:].split(",")[:2]
        ours[(name, int(number))] = int(count)
dump = subprocess.run(["readelf", "--debug-dump=decodedline", sys.argv[3]],
                      capture_output=True, text=True).stdout
for line in dump.splitlines():
    p = line.split()
    if len(p) >= 3 and p[0] in names and p[1].isdigit():
        rows.add((p[0], int(p[1])))
for key in sorted(gcov):
    where = "%s:%d" % key
    if key in ours and ours[key] != gcov[key]:
        print(where, gcov[key], ours[key])
    elif key not in ours and key in rows:
        print(where, gcov[key], "none")
PY
}

# branches GCOV_TEXT INFO: the lines whose branches (BRDA) are not gcov -b's: each line's ways
# with their counts, a conditional branch's two, a switch's one per case body and the default.
branches() {
    python3 - "$@" <<'PY'
import sys
gcov, ours, line = {}, {}, None
for text in open(sys.argv[1], errors="replace"):
    if text.startswith("branch"):
        gcov.setdefault(line, []).append(0 if "never" in text else int(text.split()[3]))
        continue
    count, number = (text.split(":", 2) + ["", ""])[:2]
    if number.strip().isdigit():
        line = int(number)
for text in open(sys.argv[2]):
    if text.startswith("BRDA:"):
        number, block, way, count = text[5:].strip().split(",")
        ours.setdefault(int(number), []).append(0 if count == "-" else int(count))
for number in sorted(set(gcov) | set(ours)):
    if sorted(gcov.get(number, [])) != sorted(ours.get(number, [])):
        print(number, "gcov", gcov.get(number, []), "ours", ours.get(number, []))
PY
}

# conditions GCOV_TEXT COBERTURA: the lines whose condition-coverage is not gcov's ways taken of
# its ways.
conditions() {
    python3 - "$@" <<'PY'
import re, sys
gcov, ours, line = {}, {}, None
for text in open(sys.argv[1], errors="replace"):
    if text.startswith("branch"):
        taken, ways = gcov.get(line, (0, 0))
        gcov[line] = (taken + ("never" not in text and int(text.split()[3]) > 0), ways + 1)
        continue
    count, number = (text.split(":", 2) + ["", ""])[:2]
    if number.strip().isdigit():
        line = int(number)
for found in re.finditer(r'<line number="(\d+)"[^>]*condition-coverage="\d+% \((\d+)/(\d+)\)"',
                         open(sys.argv[2]).read()):
    ours[int(found.group(1))] = (int(found.group(2)), int(found.group(3)))
for number in sorted(set(gcov) | set(ours)):
    if gcov.get(number) != ours.get(number):
        print(number, "gcov", gcov.get(number), "ours", ours.get(number))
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
    for fixture in gcov_cases switches; do
        "${prefix}gcc" --coverage -O0 -o "$fixture.plain" "../$fixture.c" &&
            "${run[@]}" "./$fixture.plain" x >"$fixture.out" &&
            "${prefix}gcov" -b -c -t "$fixture.plain-$fixture.gcda" >"$fixture.gcov" 2>/dev/null ||
            { fail "$arch $fixture: the --coverage build and run"; continue; }
        "$cc" --count "${prefix}gcc" -g -O0 -o "$fixture.traced" "../$fixture.c" ||
            { fail "$arch $fixture: tlac-cc"; continue; }
        TLAC_COUNTS=$fixture.counts "${run[@]}" "./$fixture.traced" x >"$fixture.traced.out"
        check "$arch $fixture: the traced program's status" [ $? -eq 0 ]
        check "$arch $fixture: the traced program's output" cmp -s "$fixture.out" "$fixture.traced.out"
        "$report" --lcov "$fixture.info" --cobertura "$fixture.xml" "$fixture.traced" \
            "$fixture.counts" >/dev/null
        check "$arch $fixture: tlac-report" [ $? -eq 0 ]
        compare "$fixture.gcov" "$fixture.info" "$fixture.traced" "$fixture.c" >"$fixture.differ"
        check "$arch $fixture: gcov counts lines" [ "$(grep -c '^ *[0-9]*\*\?:' "$fixture.gcov")" -ge 40 ]
        check "$arch $fixture: every line has gcov's count ($(tr '\n' ';' <"$fixture.differ"))" \
            is_empty "$fixture.differ"
        branches "$fixture.gcov" "$fixture.info" >"$fixture.branches"
        check "$arch $fixture: branches from the counts" grep -q '^BRDA:' "$fixture.info"
        check "$arch $fixture: every line's branches are gcov's ($(tr '\n' ';' <"$fixture.branches"))" \
            is_empty "$fixture.branches"
        conditions "$fixture.gcov" "$fixture.xml" >"$fixture.conditions"
        check "$arch $fixture: Cobertura's condition-coverage is gcov's ($(tr '\n' ';' <"$fixture.conditions"))" \
            is_empty "$fixture.conditions"
    done
    # C++ (fixtures/gcov_cxx): destructors at `}`, landing pads, an exception through a frame,
    # an initializer list, the compiler's own functions, an inline function and a template
    # used from two units.
    if command -v "${prefix}g++" >/dev/null; then
        cxx=$here/fixtures/gcov_cxx
        mkdir cxx-plain cxx-traced
        (cd cxx-plain && for unit in main other; do
            "${prefix}g++" --coverage -O0 -c -o $unit.o "$cxx/$unit.cpp" || exit 1
        done && "${prefix}g++" --coverage -o plain main.o other.o && "${run[@]}" ./plain >out &&
            for unit in main other; do "${prefix}gcov" -t $unit.gcda 2>/dev/null; done >gcov.txt) ||
            fail "$arch: the C++ --coverage build and run"
        (cd cxx-traced && for unit in main other; do
            "$cc" --count "${prefix}g++" -g -O0 -c -o $unit.o "$cxx/$unit.cpp" || exit 1
        done && "$cc" --count "${prefix}g++" -o traced main.o other.o &&
            TLAC_COUNTS=traced.counts "${run[@]}" ./traced >out &&
            "$report" --lcov traced.info traced traced.counts >/dev/null) ||
            fail "$arch: the C++ tlac-cc build, run and report"
        check "$arch: the traced C++ program's output" cmp -s cxx-plain/out cxx-traced/out
        compare cxx-plain/gcov.txt cxx-traced/traced.info cxx-traced/traced main.cpp other.cpp \
            shared.hpp >cxx-differ.txt
        check "$arch: gcov counts C++ lines" [ "$(grep -c '^ *[0-9]*\*\?: *[0-9]*:' cxx-plain/gcov.txt)" -ge 60 ]
        check "$arch: every C++ line has gcov's count ($(tr '\n' ';' <cxx-differ.txt))" is_empty cxx-differ.txt
    else
        echo "note: ${prefix}g++ is missing: C++ on $arch not checked"
    fi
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
