#!/usr/bin/env bash
# bzip2 from Debian's sources through tlac-cc --count, compressing and decompressing its own
# sample: at -O0 every line as gcov counts it (lines gcov gives a count) and every line's
# branches from the counts as gcov -b gives them; at -O2 the lines run
# exactly those that callgrind sees run in the untraced build, and the lines with code exactly
# those that own an instruction in its line table. Merged counts give the sum of the single
# reports. The source comes by `apt-get source` into a cache folder; where it cannot, SKIP.
# Usage: bzip2_test.sh TLAC_CC TLAC_REPORT SOURCE_CACHE
set -u
cc=$(realpath "$1")
report=$(realpath "$2")
mkdir -p "$3" && cache=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tests/checks.sh"
for tool in gcc gcov valgrind apt-get tar python3 readelf; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
addr2line=$(command -v llvm-addr2line-14 || command -v llvm-addr2line) ||
    { echo "SKIP: llvm-addr2line is missing (binutils' misreads gcc 12's DWARF 5 file table)"; exit 77; }
ls "$cache"/bzip2_*.orig.tar.gz >/dev/null 2>&1 ||
    (cd "$cache" && apt-get source --download-only -qq bzip2 >fetch-bzip2.log 2>&1)
tarball=$(ls "$cache"/bzip2_*.orig.tar.gz 2>/dev/null | head -1)
[ -n "$tarball" ] || { echo "SKIP: apt-get source bzip2 failed: see $cache/fetch-bzip2.log"; exit 77; }
work=$(mktemp -d)
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
tar xf "$tarball" && cd bzip2-* || exit 1
sources=(blocksort.c huffman.c crctable.c randtable.c compress.c decompress.c bzlib.c bzip2.c)
pattern='^(blocksort|huffman|crctable|randtable|compress|decompress|bzlib|bzip2)\.c:'

# lcov_lines INFO [ALL]: "FILE:LINE COUNT" of each line with code (that ran, unless ALL).
lcov_lines() {
    awk -F'[:,]' -v all="${2:-}" '/^SF:/ { n = split($2, p, "/"); f = p[n] }
        /^DA:/ && (all || $3 > 0) { print f ":" $2, $3 }' "$1" | sort
}
# run PROGRAM PREFIX...: compresses the sample and decompresses it again, each run with PREFIX.
run() {
    local program=$1
    shift
    "$@" "$program" -c <sample1.ref >sample.bz2 && "$@" "$program" -dc <sample.bz2 | cmp -s - sample1.ref
}

## -O0 against gcov.
mkdir o0 && (cd o0 && gcc --coverage -O0 -o bz "${sources[@]/#/../}" 2>/dev/null) && run o0/bz &&
    (cd o0 && gcov -b -c -t "${sources[@]/#/bz-}" 2>/dev/null | sed 's/\.gcda$//') >gcov.txt ||
    { fail "O0: gcov"; }
python3 - gcov.txt >gcov.lines <<'PY'
import os, sys
name = None
for line in open(sys.argv[1], errors="replace"):
    count, number, text = (line.rstrip("\n").split(":", 2) + ["", ""])[:3]
    count, number = count.strip().rstrip("*"), number.strip()
    if number == "0" and text.startswith("Source:"):
        name = os.path.basename(text[7:])
    elif number.isdigit() and count != "-":
        print("%s:%s %s" % (name, number, 0 if count in ("#####", "=====") else count))
PY
"$cc" --count gcc -O0 -o bz0 "${sources[@]}" 2>/dev/null || fail "O0: tlac-cc"
TLAC_COUNTS=c0.%p.counts run ./bz0 env
check "O0: the traced program compresses and decompresses" [ $? -eq 0 ]
"$report" --lcov o0.info bz0 c0.*.counts >/dev/null
lcov_lines o0.info all >o0.lines
# Lines with a count of gcov's that have code here: every one gcov's count. (gcov counts labels
# and `case` lines that own no instruction; 8 lines of a `while` whose condition spans lines
# with calls in it differ: gcov's blocks there are not the code's.)
join <(sort gcov.lines) o0.lines | awk '$2 != $3' >o0.differ
total=$(join <(sort gcov.lines) o0.lines | wc -l)
check "O0: at least 2,700 lines of gcov's in the report ($total)" [ "$total" -ge 2700 ]
check "O0: at most 8 of them with another count than gcov's ($(wc -l <o0.differ))" [ "$(wc -l <o0.differ)" -le 8 ]
check "O0: no line that gcov ran reads 0" [ -z "$(awk '$2 > 0 && $3 == 0' <(join <(sort gcov.lines) o0.lines))" ]
# And no line of ours that gcov gives no record (a function's lone `{` or `}`).
join -v2 <(sort gcov.lines) o0.lines >o0.alone
check "O0: no line ours alone ($(head -5 o0.alone | tr '\n' ';'))" is_empty o0.alone
# Branches: each line's ways from the counts are gcov -b's, with gcov's counts: a conditional
# branch's two, a switch's one per case body and its default (its range check and jump table,
# or its chain of comparisons, one branch as in gcc's graph). Two switches of bzip2.c (519 and
# 608) have none here: cases that call a function that never returns, then fall into a label
# that a goto names, so that the code alone does not give what the table sends there.
python3 - gcov.txt o0.info >o0.branches <<'PY'
import os, sys
gcov, ours, name, line = {}, {}, None, None
for text in open(sys.argv[1], errors="replace"):
    if text.startswith("branch"):
        gcov.setdefault((name, line), []).append(0 if "never" in text else int(text.split()[3]))
        continue
    if text.startswith(("call", "function")):
        continue
    count, number, source = (text.rstrip("\n").split(":", 2) + ["", ""])[:3]
    if number.strip() == "0" and source.startswith("Source:"):
        name, line = os.path.basename(source[7:]), None
    elif number.strip().isdigit():
        line = int(number)
for text in open(sys.argv[2]):
    if text.startswith("SF:"):
        name = os.path.basename(text[3:].strip())
    elif text.startswith("BRDA:"):
        number, block, way, count = text[5:].strip().split(",")
        ours.setdefault((name, int(number)), []).append(0 if count == "-" else int(count))
same = 0
for key in sorted(set(gcov) | set(ours)):
    if sorted(gcov.get(key, [])) == sorted(ours.get(key, [])):
        same += 1
    else:
        print("%s %s:%d gcov %s ours %s" % (("other" if key in ours else "none",) + key +
                                            (gcov.get(key, []), ours.get(key, []))))
print("lines with branches: gcov %d, ours %d, the same ways %d" % (len(gcov), len(ours), same),
      file=sys.stderr)
PY
check "O0: every line's branches are gcov's ($(grep '^other' o0.branches | head -3 | tr '\n' ';'))" \
    [ -z "$(grep '^other' o0.branches)" ]
check "O0: at most 2 of gcov's lines with branches have none ($(grep -c '^none' o0.branches))" \
    [ "$(grep -c '^none' o0.branches)" -le 2 ]
# The merge: two runs, two counts files; the merged report is the sum of the single ones.
files=(c0.*.counts)
"$report" --lcov a.info bz0 "${files[0]}" >/dev/null && "$report" --lcov b.info bz0 "${files[1]}" >/dev/null
check "O0: the merged counts are the sum of the single reports" diff o0.lines \
    <(join -a1 -a2 -e0 -o 0,1.2,2.2 <(lcov_lines a.info all) <(lcov_lines b.info all) | awk '{ print $1, $2 + $3 }')

## -O2 against callgrind's executed instructions of the untraced build.
gcc -g -O2 -no-pie -o bz2u "${sources[@]}" 2>/dev/null || fail "O2: gcc"
for mode in c d; do
    input=sample1.ref
    [ $mode = d ] && input=sample.bz2
    valgrind --tool=callgrind --dump-instr=yes --callgrind-out-file=cg.$mode ./bz2u -${mode}c <$input >/dev/null 2>&1
done
perl -ne 'if ($skip) { $skip = 0; next } if (/^calls=/) { $skip = 1; next }
    if (/^fl=/ || /^fn=/) { next }
    if (/^(0x[0-9a-f]+|[+-]\d+|\*) /) { my $at = $1;
        if ($at =~ /^0x/) { $address = hex $at } elsif ($at ne "*") { $address += $at }
        $seen{$address} = 1 }
    END { printf "0x%x\n", $_ for sort { $a <=> $b } keys %seen }' cg.c cg.d |
    "$addr2line" -e bz2u | sed 's|.*/||; s/ .*//' | grep -E "$pattern" | sort -u >cg.lines
# The rows of the line table that own an instruction: the next row of their sequence is further on.
readelf --debug-dump=decodedline bz2u | python3 -c '
import sys
before = None
for line in sys.stdin:
    p = line.split()
    if len(p) >= 3 and p[2].startswith("0x"):
        at = int(p[2], 16)
        if before and at > before[2]:
            print(before[0] + ":" + before[1])
        before = None if p[1] == "-" else (p[0], p[1], at)
    else:
        before = None' | grep -E "$pattern" | sort -u >owning.lines
"$cc" --count gcc -g -O2 -o bz2 "${sources[@]}" 2>/dev/null || fail "O2: tlac-cc"
rm -f sample.bz2
TLAC_COUNTS=c2.%p.counts run ./bz2 env
check "O2: the traced program compresses and decompresses" [ $? -eq 0 ]
"$report" --lcov o2.info bz2 c2.*.counts >/dev/null
check "O2: callgrind sees lines run" [ "$(wc -l <cg.lines)" -ge 1000 ]
check "O2: the lines run are callgrind's" diff cg.lines <(lcov_lines o2.info | cut -d' ' -f1)
check "O2: the lines with code own an instruction" diff owning.lines <(lcov_lines o2.info all | cut -d' ' -f1)
echo "bzip2: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
