#!/usr/bin/env bash
# tlac-report on a suite: several programs and a shared library built with tlac-cc --count,
# run several times, reported in one run from folders or from files in any order, against
# gcov's counts of the same runs (its static and shared objects added up). Then the matching
# rules: a block sequence, a torn tail, the path a block records, a missing module (status 2,
# or left out with --ignore-missing), programs without a build ID.
# Exits 77 (skipped) where a tool is missing.
# Usage: suite_test.sh TLAC_REPORT TLAC_CC MAKE_COUNTS COUNTS_TEXT
set -u
report=$(realpath "$1")
tlac_cc=$(realpath "$2")
make_counts=$(realpath "$3")
counts_text=$(realpath "$4")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../checks.sh"
[ "$(uname -m)" = x86_64 ] || { echo "SKIP: x86-64 programs run natively only"; exit 77; }
for tool in gcc gcov readelf; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
work=$(mktemp -d)
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export TLAC_CC_CACHE=$work/cache

# A library used by two programs, one linking it statically and one as a shared library,
# and a header's inline function that both programs hold.
cat >lib.c <<'C'
int classify(int n) {
    if (n % 15 == 0)
        return 3;
    if (n % 5 == 0)
        return 2;
    if (n % 3 == 0)
        return 1;
    return 0;
}
int total(int n) {
    int s = 0;
    for (int i = 1; i <= n; i++)
        s += classify(i);
    return s;
}
C
cat >twice.h <<'C'
static inline int twice(int x) {
    return x + x;
}
C
cat >one.c <<'C'
#include <stdlib.h>
#include "twice.h"
int total(int n);
int main(int argc, char **argv) {
    int n = argc > 1 ? atoi(argv[1]) : 10;
    return twice(total(n)) == 0;
}
C
cat >two.c <<'C'
#include "twice.h"
int classify(int n);
int main(void) {
    int s = 0;
    for (int i = 0; i < 7; i++)
        s += twice(classify(i));
    return s == 0;
}
C

mkdir -p build counts gcov/static gcov/shared gcov/one gcov/two
# The traced builds: one statically linked with the library, the shared library, and two
# linked with it. two itself is not traced: one process, one traced module, one counts file
# (the runtime's own tests show what it writes for several).
(cd build && "$tlac_cc" --count gcc -g -O0 -o one ../one.c ../lib.c &&
    "$tlac_cc" --count gcc -g -O0 -shared -fPIC -o liblib.so ../lib.c &&
    gcc -g -O0 -o two ../two.c -L. -llib -Wl,-rpath,"$work/build") ||
    { fail "build the traced suite"; exit 1; }
# The same with gcov: its own objects, so that each build leaves its own .gcda.
gcc --coverage -g -O0 -c -o gcov/static/lib.o lib.c && gcc --coverage -g -O0 -c -o gcov/one/one.o one.c &&
    gcc --coverage -o gcov/one/one gcov/one/one.o gcov/static/lib.o &&
    gcc --coverage -g -O0 -fPIC -c -o gcov/shared/lib.o lib.c &&
    gcc --coverage -shared -o gcov/shared/liblib.so gcov/shared/lib.o &&
    gcc --coverage -g -O0 -c -o gcov/two/two.o two.c &&
    gcc --coverage -o gcov/two/two gcov/two/two.o -Lgcov/shared -llib -Wl,-rpath,"$work/gcov/shared" ||
    { fail "build the gcov suite"; exit 1; }

# The suite: one three times, two once.
for n in 10 30 7; do
    TLAC_COUNTS=$work/counts/one-$n.counts ./build/one "$n"
    ./gcov/one/one "$n"
done
TLAC_COUNTS=$work/counts/two.counts ./build/two
./gcov/two/two
check "every run left counts" [ "$(ls counts | wc -l)" -eq 4 ]

# gcov_lines SOURCE OBJECT_FOLDER...: "FILE:LINE COUNT" for each line with code, summed over
# the objects.
gcov_lines() {
    local source=$1
    shift
    for folder in "$@"; do
        gcov -t -o "$folder" "$source" 2>/dev/null |
            awk -F: '$3 == "Source" { f = $4; sub(/.*\//, "", f); next }
                $1 ~ /[0-9#]/ && $2 + 0 > 0 {
                c = $1; gsub(/[ *]/, "", c); if (c == "#####") c = 0; print f ":" $2 + 0, c }'
    done | awk '{ s[$1] += $2 } END { for (l in s) print l, s[l] }' | sort
}
# lcov_lines FILE: the same from an lcov tracefile.
lcov_lines() {
    awk -F'[:,]' '/^SF:/ { file = $2; sub(/.*\//, "", file) } /^DA:/ { print file ":" $2, $3 }' "$1" | sort
}
# without_braces EXPECTED GOT: GOT less the lines that gcov gives no count and whose source is a
# lone brace: gcov gives the code of a function's `{` and of a `}` after a return no line, while
# it owns instructions and runs (tests/checks.sh, gcov_differs).
without_braces() {
    awk 'FNR == NR { have[$1]; next }
        !($1 in have) {
            split($1, at, ":"); n = 0; text = ""
            while ((getline line <at[1]) > 0) if (++n == at[2]) text = line
            close(at[1])
            if (text ~ /^[ \t]*[{}][ \t]*$/) next
        }
        { print }' "$1" "$2"
}
{ gcov_lines lib.c gcov/static gcov/shared; gcov_lines one.c gcov/one; } | sort >expected.lines
# classify: 10 + 30 + 7 calls through total in one, 7 from two through the shared library.
check "gcov counted the library in both builds" grep -qx 'lib.c:2 54' expected.lines

## The whole suite from two folders: the build tree and the counts.
"$report" --lcov all.info build counts >summary.txt 2>err.txt
check "folders: status 0" [ $? -eq 0 ]
check "folders: nothing on standard error" is_empty err.txt
lcov_lines all.info >all.lines
without_braces expected.lines all.lines >got.lines
check "folders: every line as gcov counts it, static and shared added up" diff expected.lines got.lines
check "folders: the summary counts the folder's files" grep -q '^data: counts: 4 counts files, 4 blocks' summary.txt

## The folder that holds everything, and a folder inside it named too: each file counts once.
"$report" --lcov nested.info . counts >/dev/null 2>err.txt
check "nested folders: status 0" [ $? -eq 0 ]
check "nested folders: each counts file counted once" cmp all.info nested.info

## An output that names a file found in a folder, or a module's source, is refused.
cp counts/one-10.counts keep.counts
"$report" --lcov counts/one-10.counts build counts >/dev/null 2>err.txt
check "an output that is a counts file of a folder: status 2" [ $? -eq 2 ]
check "an output that is a counts file of a folder: left as it was" cmp keep.counts counts/one-10.counts
mkdir four four-counts && printf 'int main(void) {\n    return 0;\n}\n' >four.c && cp four.c keep.c
"$tlac_cc" --count gcc -g -O0 -o four/four "$work/four.c" && TLAC_COUNTS=$work/four-counts/%p.counts ./four/four ||
    fail "build and run four"
"$report" --cobertura four.c four four-counts >/dev/null 2>err.txt
check "an output that is a source of a module found in a folder: status 2" [ $? -eq 2 ]
check "an output that is a source of a module found in a folder: left as it was" cmp keep.c four.c

## The same from files in any order, the counts files first.
"$report" --lcov files.info counts/two.counts build/liblib.so counts/one-*.counts build/one build/two >/dev/null
check "files in any order: the same report" cmp all.info files.info

## Runs that share a file: blocks back to back add up, as the files did.
cat counts/one-*.counts >seq.counts
"$report" --lcov seq.info build/one seq.counts >seq.summary
"$report" --lcov sep.info build/one counts/one-*.counts >/dev/null
check "a sequence of blocks: the same as the files" cmp sep.info seq.info
check "a sequence of blocks: said" grep -q '^data: seq.counts: .* trace points in 3 blocks (counts file)' seq.summary

## A torn tail: warned of with its offset, and the whole blocks used.
one=$(stat -c %s counts/one-10.counts)
{ cat counts/one-10.counts; head -c $((one - 9)) counts/one-30.counts; } >torn.counts
"$report" --lcov torn.info build/one torn.counts >/dev/null 2>torn.err
check "a torn tail: status 0" [ $? -eq 0 ]
check "a torn tail: named with its offset" grep -qx "tlac-report: torn.counts: a block cut short at offset $one (a run that did not finish writing): the blocks before it are used" torn.err
"$report" --lcov ten.info build/one counts/one-10.counts >/dev/null
check "a torn tail: the counts of the whole block" cmp ten.info torn.info

# Through a pipe, whose length is not known beforehand: the same.
cat seq.counts | "$report" --lcov pipe.info build/one - >/dev/null
check "a sequence through a pipe: the same" cmp seq.info pipe.info
cat torn.counts | "$report" --lcov pipe-torn.info build/one - >/dev/null 2>torn.err
check "a torn tail through a pipe: named with its offset" grep -q "^tlac-report: standard input: a block cut short at offset $one " torn.err
check "a torn tail through a pipe: the counts of the whole block" cmp ten.info pipe-torn.info

## A module found through the path that its block records (TLACCNT2), none named.
records() { "$counts_text" "$1" | grep -E '^0x'; }
id_of() { readelf -n "$1" | awk '/Build ID/ { print $3 }'; }
records counts/two.counts >two.records
two_id=$("$counts_text" counts/two.counts | awk '/^build-id/ { print $2; exit }')
check "two's counts are the library's" [ "$two_id" = "$(id_of build/liblib.so)" ]
# Link-time addresses as they stand, and run-time ones with the bias to take out.
"$make_counts" --v2 "$work/build/liblib.so" path.counts 62 "$two_id" 0 <two.records
while read -r address count; do printf '0x%x %s\n' $((address + 0x7f0000000000)) "$count"; done <two.records |
    "$make_counts" --v2 "$work/build/liblib.so" --runtime runtime.counts 62 "$two_id" 0x7f0000000000
for kind in path runtime; do
    "$report" --lcov $kind.info build/one counts/one-*.counts $kind.counts >/dev/null 2>err.txt
    check "a recorded path ($kind addresses): status 0" [ $? -eq 0 ]
    check "a recorded path ($kind addresses): the module found there" cmp all.info $kind.info
done
# Recorded, but another build is there now.
cp build/one moved
"$make_counts" --v2 "$work/moved" wrong-path.counts 62 "$two_id" 0 <two.records
"$report" --lcov out.info build/one wrong-path.counts >out.txt 2>err.txt
check "another build at the recorded path: status 2" [ $? -eq 2 ]
check "another build at the recorded path: named, with both builds" grep -qx "tlac-report: wrong-path.counts: no ELF file for the module $work/moved of build ID $two_id, not the build $(id_of moved) at that path (name it or a folder that holds it; --ignore-missing leaves its counts out)" err.txt
check "another build at the recorded path: no output" [ ! -e out.info ]

## A missing module: status 2 and its build ID, or left out with --ignore-missing. The
# library's counts as a TLACCNT1 block, which records no path.
mkdir missing && cp counts/one-*.counts missing/
"$make_counts" missing/lib.counts 62 "$two_id" 0 <two.records
"$report" --lcov out.info build/one missing >out.txt 2>err.txt
check "a missing module: status 2" [ $? -eq 2 ]
check "a missing module: one line naming the file and the build ID" sh -c "[ \$(wc -l <err.txt) -eq 1 ] && grep -q '^tlac-report: missing/lib.counts: no ELF file for the module of build ID $two_id' err.txt"
check "a missing module: no output" [ ! -e out.info ]
"$report" --ignore-missing --lcov part.info build/one missing >/dev/null 2>err.txt
check "--ignore-missing: status 0" [ $? -eq 0 ]
check "--ignore-missing: the module named on standard error" grep -q "^tlac-report: missing/lib.counts: no ELF file for the module of build ID $two_id: its counts are left out" err.txt
check "--ignore-missing: the rest as without it" cmp sep.info part.info
# Its path recorded, but nothing there: named with the path.
"$make_counts" --v2 "$work/gone/liblib.so" gone.counts 62 "$two_id" 0 <two.records
"$report" --lcov out.info build/one gone.counts >out.txt 2>err.txt
check "a module gone from its path: status 2" [ $? -eq 2 ]
check "a module gone from its path: named with its path" grep -q "^tlac-report: gone.counts: no ELF file for the module $work/gone/liblib.so of build ID $two_id (No such file or directory)" err.txt
# Today's command line, PROGRAM COUNTS, with none of the counts the program's: refused,
# though the counts' own program is found at its path.
"$report" --lcov out.info build/one path.counts >out.txt 2>err.txt
check "counts of another program only: status 2" [ $? -eq 2 ]
check "counts of another program only: a build-ID mismatch" grep -q "^tlac-report: path.counts: build-ID mismatch: the counts are from the build $two_id, build/one is the build $(id_of build/one)" err.txt

## Programs without a build ID: matched only where the records fit.
printf 'int main(void) { return 0; }\n' >small.c
(cd build && "$tlac_cc" --count gcc -g -O0 -Wl,--build-id=none -o noid ../one.c ../lib.c &&
    "$tlac_cc" --count gcc -g -O0 -Wl,--build-id=none -o small ../small.c) || fail "build without build IDs"
check "the builds have no build ID" [ -z "$(id_of build/noid)$(id_of build/small)" ]
TLAC_COUNTS=noid.counts ./build/noid 5
TLAC_COUNTS=small.counts ./build/small
"$report" --lcov noid.info build/noid noid.counts >/dev/null 2>err.txt
check "no build ID, its own counts: status 0" [ $? -eq 0 ]
check "no build ID, its own counts: counted" grep -qx 'DA:13,5' noid.info
"$report" --lcov out.info build/small noid.counts >/dev/null 2>err.txt
check "no build ID, another program's counts: status 2" [ $? -eq 2 ]
check "no build ID, another program's counts: said" grep -q "^tlac-report: noid.counts: a counts file without a build ID whose [0-9]* records do not fit build/small (link with --build-id)" err.txt
# As many records as small has trace points, at addresses that are not its code.
n=$(records small.counts | wc -l)
for i in $(seq 1 "$n"); do printf '0x%x 1\n' $((0x900000 + 16 * i)); done | "$make_counts" fake.counts 62 - 0
"$report" --lcov out.info build/small fake.counts >/dev/null 2>err.txt
check "no build ID, records outside the code: status 2" [ $? -eq 2 ]
check "no build ID, records outside the code: said" grep -q "^tlac-report: fake.counts: a counts file without a build ID whose record 0 at 0x900010 is not in build/small's code" err.txt
# Not a PIE: its trace points' addresses are in the file, and must be the records' too.
(cd build && "$tlac_cc" --count gcc -g -O0 -no-pie -Wl,--build-id=none -o small-exec ../small.c) ||
    fail "build small-exec"
TLAC_COUNTS=small-exec.counts ./build/small-exec
records small-exec.counts | while read -r address count; do printf '0x%x %s\n' $((address + 4)) "$count"; done |
    "$make_counts" shifted.counts 62 - 0
"$report" --lcov out.info build/small-exec small-exec.counts >/dev/null 2>err.txt
check "no build ID, not a PIE, its own counts: status 0" [ $? -eq 0 ]
"$report" --lcov out.info build/small-exec shifted.counts >/dev/null 2>err.txt
check "no build ID, not a PIE, records at other addresses: status 2" [ $? -eq 2 ]
check "no build ID, not a PIE, records at other addresses: said" grep -q "^tlac-report: shifted.counts: a counts file without a build ID that does not fit: record 0 is at " err.txt
# With both programs named, each block goes to the one it fits.
"$report" --lcov both.info build/small build/noid small.counts noid.counts >/dev/null 2>err.txt
check "no build ID, two programs: status 0" [ $? -eq 0 ]
check "no build ID, two programs: each counted" sh -c "grep -q 'small.c' both.info && grep -qx 'DA:13,5' both.info"

## A traced program with a traced shared library: two modules in one process, one report,
# against gcov's counts of one run of the same. Where the runtime leaves one module's counts
# alone (one block), the case is not there to check.
(cd build && "$tlac_cc" --count gcc -g -O0 -o three ../two.c -L. -llib -Wl,-rpath,"$work/build") ||
    fail "build three"
TLAC_COUNTS=$work/three.counts ./build/three
if [ "$("$counts_text" three.counts | grep -c '^magic')" -ge 2 ]; then
    find gcov -name '*.gcda' -delete
    ./gcov/two/two
    { gcov_lines lib.c gcov/shared; gcov_lines two.c gcov/two; } | sort >expected.three
    "$report" --lcov three.info build/three three.counts >/dev/null 2>err.txt
    check "two modules in one process: status 0" [ $? -eq 0 ]
    lcov_lines three.info >all.three
    without_braces expected.three all.three >got.three
    check "two modules in one process: the program's lines and the library's, as gcov's" \
        diff expected.three got.three
else
    echo "note: the runtime wrote one block for two traced modules: not checked here"
fi

echo "tlac-report suite: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
