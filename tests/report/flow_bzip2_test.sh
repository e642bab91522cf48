#!/usr/bin/env bash
# bzip2 from Debian's sources, compressing and decompressing its own sample, traced as tlac-cc
# traces x86-64 compiler output with every block's trace point and with flow records
# (--flow-records for counts, --flow-hits for hits), at -O0 and -O2: every block the same
# count (hits) record by record, and at -O0 the same report line by line. Label projects; the
# source comes by `apt-get source` into the cache folder, else SKIP.
# Usage: flow_bzip2_test.sh TLAC TLAC_REPORT BLOCK_COUNTS SOURCE_CACHE
set -u
tlac=$(realpath "$1")
report=$(realpath "$2")
blocks=$(realpath "$3")
mkdir -p "$4" && cache=$(realpath "$4")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tests/checks.sh"
[ "$(uname -m)" = x86_64 ] || { echo "SKIP: x86-64 only"; exit 77; }
for tool in gcc apt-get tar readelf; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
ls "$cache"/bzip2_*.orig.tar.gz >/dev/null 2>&1 ||
    (cd "$cache" && apt-get source --download-only -qq bzip2 >fetch-bzip2.log 2>&1)
tarball=$(ls "$cache"/bzip2_*.orig.tar.gz 2>/dev/null | head -1)
[ -n "$tarball" ] || { echo "SKIP: apt-get source bzip2 failed: see $cache/fetch-bzip2.log"; exit 77; }
work=$(mktemp -d)
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
tar xf "$tarball" && cd bzip2-* || exit 1
cp -r "$root/trace" trace
gcc -c -O2 -fPIC -ffreestanding -fno-builtin -fno-stack-protector -fno-tree-loop-distribute-patterns \
    -o runtime.o trace/count_runtime.c || exit 1
sources=(blocksort huffman crctable randtable compress decompress bzlib bzip2)
points() { local size; size=$(readelf -S -W "$1" | awk '$2 == "tlac_counts" { print $6 }'); echo $((16#${size:-0} / 16)); }
lines() { grep -E '^(SF|DA|FN|FNDA|BRDA):' "$1"; }

# build NAME LEVEL KIT OPTIONS...
build() {
    local name=$1 level=$2 kit=$3
    shift 3
    local objects=() f
    for f in "${sources[@]}"; do
        gcc -g "$level" -S -o "$f$level.s" "$f.c" 2>/dev/null &&
            "$tlac" -c '#' --labels --leaders --referenced-labels "$@" --guard --line-markers "$f$level.s" \
                --prelude ".include \"trace/x86_64/$kit.s\"" <"$f$level.s" >"$f.$name.s" &&
            gcc -c -o "$f.$name.o" "$f.$name.s" || return 1
        objects+=("$f.$name.o")
    done
    gcc -o "$name" "${objects[@]}" runtime.o
}
flags=(--flags-dead DEBUG_CODE_FLAGS_DEAD --psabi-flags)
for level in -O0 -O2; do
    build "full$level" "$level" count "${flags[@]}" && build "flow$level" "$level" count "${flags[@]}" --flow-records &&
        build "hfull$level" "$level" hit && build "hflow$level" "$level" hit --flow-hits ||
        { fail "$level: build"; continue; }
    for form in full flow hfull hflow; do
        name=$form$level
        rm -f "$name.counts" sample.bz2
        TLAC_COUNTS=$PWD/$name.counts "./$name" -c <sample1.ref >sample.bz2 &&
            TLAC_COUNTS=$PWD/$name.counts "./$name" -dc <sample.bz2 | cmp -s - sample1.ref
        check "$name: compresses and decompresses" [ $? -eq 0 ]
        "$blocks" "$name" "$name.counts" >"$name.blocks" || fail "$name: block counts"
        "$report" --lcov "$name.info" "$name" "$name.counts" >/dev/null || fail "$name: tlac-report"
    done
    check "$level: every block's count the same ($(wc -l <"full$level.blocks") blocks)" \
        diff -q "full$level.blocks" "flow$level.blocks"
    check "$level: every block's hits the same" diff -q "hfull$level.blocks" "hflow$level.blocks"
    [ "$level" = -O0 ] && check "$level: the same report" diff -q <(lines "full$level.info") <(lines "flow$level.info")
    echo "$level: count form $(points "flow$level") of $(points "full$level") trace points," \
        "hit form $(points "hflow$level") of $(points "hfull$level")"
done
echo "flow_bzip2: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
