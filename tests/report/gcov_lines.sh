#!/usr/bin/env bash
# A real C project from Debian's sources, built twice with the same compiler and flags: once
# untraced with --coverage, once through tlac-cc --count; both run the same way, and every line
# compared. At -O0 the reference is gcov (the cross gcov for another architecture, the program
# run under qemu-user); at any other level it is callgrind's executed instructions of an
# untraced -g build (x86-64), mapped to lines through its line table, and the lines with code
# are the rows of that table that own an instruction. Prints the figures; the lines that differ
# are listed in WORK/differ.txt with their source text.
# Usage: gcov_lines.sh TLAC_CC TLAC_REPORT SOURCE_CACHE PROJECT [ARCH [OPT]]
#   PROJECT  zlib (its test/example), bzip2 (compress and decompress its samples), lua (a script),
#            jsoncpp (C++: its own unit tests), yaml-cpp (C++: fixtures/projects/yaml_run.cpp)
#   ARCH     x86_64 (default), aarch64, arm, riscv64
#   OPT      -O0 (default), -O1, -O2, -O3, -Os
#   TLAC_GCOV_LINES_MAX       when set, fail where more lines differ, have no record of ours
#                             or are ours alone than this,
#   TLAC_GCOV_LINES_ZERO_MAX  or where more lines that gcov ran read 0 than this (default 0)
#   KEEP=1   leave the work folder (its path is printed)
set -u
cc=$(realpath "$1")
report=$(realpath "$2")
mkdir -p "$3" && cache=$(realpath "$3")
project=$4
arch=${5:-x86_64}
opt=${6:--O0}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tests/checks.sh"

case $arch in
x86_64) prefix='' run=() ;;
aarch64) prefix=aarch64-linux-gnu- run=(qemu-aarch64) ;;
arm) prefix=arm-linux-gnueabihf- run=(qemu-arm) ;;
riscv64) prefix=riscv64-linux-gnu- run=(qemu-riscv64) ;;
*) echo "usage: gcov_lines.sh TLAC_CC TLAC_REPORT CACHE zlib|bzip2|lua [x86_64|aarch64|arm|riscv64 [-OLEVEL]]" >&2; exit 2 ;;
esac
[ "$arch" = x86_64 ] || export QEMU_LD_PREFIX=/usr/${prefix%-}
# Every run at the same addresses: no address randomisation, and each allocation a mapping of
# its own, placed where the libraries' are, not after the program's data (which tracing makes
# longer). Lua hashes some keys by their address: their tables then fill alike in both builds.
steady=(setarch -R env MALLOC_MMAP_THRESHOLD_=0 MALLOC_MMAP_MAX_=1000000)
gcc=${prefix}gcc
gcov=${prefix}gcov
for tool in "$gcc" "$gcov" readelf apt-get tar python3 setarch "${run[@]}"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
run=("${steady[@]}" "${run[@]}")
if [ "$opt" != -O0 ]; then
    [ "$arch" = x86_64 ] || { echo "SKIP: callgrind runs x86-64 code only"; exit 77; }
    command -v valgrind >/dev/null || { echo "SKIP: valgrind is missing"; exit 77; }
    addr2line=$(command -v llvm-addr2line-14 || command -v llvm-addr2line) ||
        { echo "SKIP: llvm-addr2line is missing (binutils' misreads gcc 12's DWARF 5 file table)"; exit 77; }
fi

case $project in
jsoncpp) package=libjsoncpp glob='libjsoncpp_*.orig.tar.gz' ;;
yaml-cpp) package=yaml-cpp glob='yaml-cpp_*.orig.tar.*' ;;
zlib) package=zlib glob='zlib_*.orig.tar.*' ;;
bzip2) package=bzip2 glob='bzip2_*.orig.tar.gz' ;;
lua) package=lua5.4 glob='lua5.4_*.orig.tar.gz' ;;
*) echo "gcov_lines.sh: unknown project $project" >&2; exit 2 ;;
esac
ls "$cache"/$glob >/dev/null 2>&1 ||
    (cd "$cache" && apt-get source --download-only -qq "$package" >fetch-$package.log 2>&1)
tarball=$(ls "$cache"/$glob 2>/dev/null | head -1)
[ -n "$tarball" ] || { echo "SKIP: apt-get source $package failed: see $cache/fetch-$package.log"; exit 77; }
work=$(mktemp -d)
if [ -n "${KEEP:-}" ]; then echo "work in $work"; else trap 'rm -rf "$work"' EXIT; fi
mkdir "$work/src" && tar xf "$tarball" -C "$work/src" --strip-components=1 || exit 1
src=$work/src

# The project's sources, flags and run.
# project_run COMMAND...: the project's run, COMMAND being the program (and what runs it).
flags=()
language=c
case $project in
jsoncpp)
    language=c++
    sources=(src/lib_json/json_reader src/lib_json/json_value src/lib_json/json_writer
        src/test_lib_json/main src/test_lib_json/jsontest src/test_lib_json/fuzz)
    flags=(-I"$src/include" -I"$src/src/lib_json")
    project_run() { "${run[@]}" "$@"; }
    ;;
yaml-cpp)
    language=c++
    sources=()
    for f in "$src"/src/*.cpp "$src"/src/contrib/*.cpp; do
        f=${f#"$src"/}
        sources+=("${f%.cpp}")
    done
    cp "$here/fixtures/projects/yaml_run.cpp" "$src/yaml_run.cpp" && sources+=(yaml_run)
    flags=(-I"$src/include" -I"$src/src")
    project_run() { "${run[@]}" "$@"; }
    ;;
zlib)
    sources=(adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate
        inftrees trees uncompr zutil test/example)
    flags=(-I"$src")
    project_run() { "${run[@]}" "$@"; }
    ;;
bzip2)
    sources=(blocksort huffman crctable randtable compress decompress bzlib bzip2)
    project_run() {
        local sample
        for sample in sample1 sample2; do
            "${run[@]}" "$@" -c <"$src/$sample.ref" >"$sample.bz2" &&
                "${run[@]}" "$@" -dc <"$sample.bz2" | cmp - "$src/$sample.ref" && echo "$sample ok"
        done
    }
    ;;
lua)
    sources=()
    for f in "$src"/src/*.c; do
        f=${f#"$src"/}
        [ "$f" = src/luac.c ] || sources+=("${f%.c}")
    done
    # A fixed hash seed and a string cache of one entry (it hashes C strings by their address):
    # the same tables in every build and run.
    flags=(-DLUA_USE_POSIX '-Dluai_makeseed(L)=0u' -DSTRCACHE_N=1 -DSTRCACHE_M=1)
    project_run() { "${run[@]}" "$@" "$here/fixtures/projects/run.lua"; }
    ;;
esac
libs=(-lm)
extension=c
if [ $language = c++ ]; then
    gcc=${prefix}g++ extension=cpp
    command -v "$gcc" >/dev/null || { echo "SKIP: $gcc is missing"; exit 77; }
fi

# build FOLDER COMPILER...: each source to FOLDER/NAME.o, linked to FOLDER/prog.
build() {
    local out=$1 s
    shift
    mkdir -p "$out"
    for s in "${sources[@]}"; do
        (cd "$src" && "$@" "${flags[@]}" "$opt" -c -o "$out/$(basename "$s").o" "$s.$extension") ||
            return 1
    done
    "$@" "$opt" -o "$out/prog" "$out"/*.o "${libs[@]}"
}
# lcov_lines INFO: "FILE:LINE COUNT" of each line with code, by file name.
lcov_lines() {
    awk -F'[:,]' '/^SF:/ { n = split($2, p, "/"); f = p[n] }
        /^DA:/ { c[f ":" $2] += $3 } END { for (k in c) print k, c[k] }' "$1" | sort
}

cd "$work" || exit 1
if [ "$opt" = -O0 ]; then
    build "$work/base" "$gcc" --coverage -g 2>build-base.log || { fail "the --coverage build"; exit 1; }
    # The rows of the line table come from a plain build: --coverage adds code and rows.
    build "$work/plain" "$gcc" -g 2>build-plain.log || { fail "the untraced build"; exit 1; }
else
    build "$work/base" "$gcc" -g -no-pie 2>build-base.log || { fail "the untraced build"; exit 1; }
fi
build "$work/tlac" "$cc" --count "$gcc" -g 2>build-tlac.log || { fail "the tlac-cc build"; cat build-tlac.log; exit 1; }
# Each program runs as ./prog in a folder of its own: the same argv[0] and paths in both runs.
mkdir run-ref run-tlac && cp base/prog run-ref/prog && cp tlac/prog run-tlac/prog || exit 1
(cd run-ref && project_run ./prog >out.txt 2>&1)
ref_status=$?
if [ "$opt" != -O0 ]; then
    # callgrind's own run of the untraced program: its output is the reference too.
    (cd run-ref && project_run valgrind --tool=callgrind --dump-instr=yes \
        --callgrind-out-file="$work/cg.%p" ./prog >/dev/null 2>cg.log)
fi
(cd run-tlac && TLAC_COUNTS=$work/counts.%p project_run ./prog >out.txt 2>&1)
tlac_status=$?
check "the traced program's status is the untraced one's" [ $ref_status -eq $tlac_status ]
check "the traced program's output is the untraced one's" cmp -s run-ref/out.txt run-tlac/out.txt
"$report" --lcov tlac.info tlac/prog counts.* >summary.txt 2>report.err ||
    { fail "tlac-report"; cat report.err; exit 1; }
lcov_lines tlac.info >tlac.lines

# The rows of a line table: "FILE:LINE" of each row, and of each that owns an instruction (the
# next row of its sequence is further on), in the program's code (not the rows of code that ld
# took out, which keep the addresses of their object).
rows_of=base/prog
[ "$opt" = -O0 ] && rows_of=plain/prog
readelf -lW "$rows_of" | awk '$1 == "LOAD" && ($7 ~ /E/ || $8 == "E") { print $3, $6 }' >code.ranges
readelf --debug-dump=decodedline -W "$rows_of" | python3 -c '
import sys
ranges = [tuple(int(x, 16) for x in l.split()) for l in open(sys.argv[3])]
rows, owning, before = set(), set(), None
for line in sys.stdin:
    p = line.split()
    if len(p) >= 3 and p[2].startswith("0x") and (p[1].isdigit() or p[1] == "-"):
        at = int(p[2], 16)
        if before and at > before[1]:
            owning.add(before[0])
        before = None
        code = any(start <= at < start + size for start, size in ranges)
        if p[1].isdigit() and code:  # not the end of a sequence
            key = p[0].split("/")[-1] + ":" + p[1]
            rows.add(key)
            before = (key, at)
    elif line.startswith("CU:"):
        before = None
open(sys.argv[1], "w").write("".join(k + "\n" for k in sorted(rows)))
open(sys.argv[2], "w").write("".join(k + "\n" for k in sorted(owning)))' rows.lines owning.lines code.ranges

if [ "$opt" = -O0 ]; then
    # A second run of the untraced program linked with a megabyte more data, its counts apart
    # (GCOV_PREFIX): a line whose count moves with the program's layout (Lua hashes some keys
    # by their address; under qemu-user its allocations move with the program) is no measure.
    echo 'char layout_pad[1 << 20] = { 1 };' >pad.c && "$gcc" -x c -c -o pad.o pad.c &&
        "$gcc" --coverage "$opt" -o again.prog base/*.o pad.o "${libs[@]}" &&
        mkdir run-again && cp again.prog run-again/prog &&
        (cd run-again && GCOV_PREFIX=$work/again project_run ./prog >/dev/null 2>&1)
    cp base/*.gcno "$work/again$work/base/" 2>/dev/null
    gcov_lines() { # FOLDER: "FILE:LINE COUNT" of each line that gcov gives a count
        (cd "$src" && "$gcov" -t "$1"/*.gcda 2>/dev/null) >gcov.txt
        python3 - gcov.txt <<'PY'
import os, sys
name, counts, group, after_rule = None, {}, False, False
for line in open(sys.argv[1], errors="replace"):
    # A function of several instances (a template, an inline function) is listed again for
    # each, between rules: the main listing has their sum.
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
    elif number.isdigit() and count != "-":
        key = "%s:%s" % (name, number)
        counts[key] = counts.get(key, 0) + (0 if count in ("#####", "=====") else int(count))
for key in sorted(counts):
    print(key, counts[key])
PY
    }
    gcov_lines "$work/base" >ref.lines
    gcov_lines "$work/again$work/base" >again.lines
    join ref.lines again.lines | awk '$2 != $3 { print $1 }' >unstable.lines
    reference=gcov
else
    perl -ne 'if ($skip) { $skip = 0; next } if (/^calls=/) { $skip = 1; next }
        if (/^fl=/ || /^fn=/) { next }
        if (/^(0x[0-9a-f]+|[+-]\d+|\*) /) { my $at = $1;
            if ($at =~ /^0x/) { $address = hex $at } elsif ($at ne "*") { $address += $at }
            $seen{$address} = 1 }
        END { printf "0x%x\n", $_ for sort { $a <=> $b } keys %seen }' cg.* |
        "$addr2line" -e base/prog | sed 's|.*/||; s/ .*//' | grep -v '^?' | sort -u >cg.lines
    # Lines with code: those that own an instruction; run (1) where callgrind saw them run.
    join -a1 -o 0,2.2 -e 0 owning.lines <(sed 's/$/ 1/' cg.lines) | sort >ref.lines
    sed -i 's/ [1-9][0-9]*$/ 1/' tlac.lines
    reference=callgrind
fi
# Only the project's own files: the lines of system headers and of the C library are left out.
own=$(cd "$src" && find . -name '*.[ch]' -o -name '*.[ch]pp' -o -name '*.inl' | sed 's|.*/||' | sort -u |
    sed 's/[.+]/\\&/g' | paste -sd'|')
grep -E "^($own):" ref.lines >ref.own && mv ref.own ref.lines
grep -E "^($own):" tlac.lines >tlac.own && mv tlac.own tlac.lines

touch unstable.lines
python3 - ref.lines tlac.lines rows.lines "$src" "$reference" unstable.lines >differ.txt 2>figures.txt <<'PY'
import os, sys
ref = dict(l.split() for l in open(sys.argv[1]))
ours = dict(l.split() for l in open(sys.argv[2]))
rows = set(l.strip() for l in open(sys.argv[3]))
unstable = set(l.strip() for l in open(sys.argv[6]))
src, reference = sys.argv[4], sys.argv[5]
paths = {}
for folder, _, names in os.walk(src):
    for n in names:
        paths.setdefault(n, os.path.join(folder, n))
texts = {}
def text(key):
    name, line = key.rsplit(":", 1)
    if name not in texts:
        texts[name] = open(paths[name], errors="replace").read().split("\n") if name in paths else []
    t = texts[name]
    return t[int(line) - 1].strip() if int(line) <= len(t) else ""
kinds = {"equal": 0, "differ": 0, "missing": 0, "norow": 0, "extra": 0, "unstable": 0, "run": 0}
out = []
for key in sorted(set(ref) | set(ours), key=lambda k: (k.rsplit(":", 1)[0], int(k.rsplit(":", 1)[1]))):
    r, o = ref.get(key), ours.get(key)
    if key in unstable:
        kind = "unstable"
    elif r is not None and o is not None:
        kind = "equal" if r == o else "differ"
    elif r is not None:
        kind = "missing" if key in rows else "norow"
    else:
        kind = "extra"
    kinds[kind] += 1
    if kind == "differ" and (int(r) > 0) != (int(o) > 0):
        kinds["run"] += 1
    if kind != "equal":
        out.append("%-7s %-22s %10s %10s  %s" % (kind, key, r or "-", o or "-", text(key)))
print("\n".join(out))
print(("%(equal)d equal, %(differ)d differ (%(run)d of them run in one and not the other), "
       "%(missing)d with a row and no record of ours, "
       "%(norow)d of " + reference + "'s without a row, %(extra)d ours alone, "
       "%(unstable)d that move with the layout") % kinds, file=sys.stderr)
PY
echo "$project $arch $opt against $reference: $(cat figures.txt)"
read -r equal _ differ _ _ _ _ _ _ _ _ _ _ _ missing _ <figures.txt
extra=$(grep -c '^extra' differ.txt)
if [ -n "${TLAC_GCOV_LINES_MAX:-}" ]; then
    check "at most $TLAC_GCOV_LINES_MAX lines differ ($differ, $missing missing, $extra ours alone)" \
        [ $((differ + missing + extra)) -le "$TLAC_GCOV_LINES_MAX" ]
    zero=$(awk '$1 != "unstable" && $3 > 0 && $4 == "0"' differ.txt | wc -l)
    check "at most ${TLAC_GCOV_LINES_ZERO_MAX:-0} lines that gcov ran read 0 ($zero)" \
        [ "$zero" -le "${TLAC_GCOV_LINES_ZERO_MAX:-0}" ]
fi
[ -n "${KEEP:-}" ] && cp differ.txt "$work/differ.txt" 2>/dev/null
echo "$project: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
