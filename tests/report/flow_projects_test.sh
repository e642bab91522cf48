#!/usr/bin/env bash
# Real C from Debian's sources, traced as tlac-cc traces x86-64 compiler output with every
# block's trace point and with flow records (--flow-records for counts, --flow-hits for hits),
# at -O0 and -O2; and a build with every block's trace point whose records still say which the
# plan derives: in that one run, each derived block's count from the counted ones alone is its
# own, and every sum of the records holds. bzip2's builds run alike, so there every block has
# the same count (hits) in both forms, record by record, and at -O0 the same report line by line. bzip2 compressing and decompressing its own sample; Lua 5.4 running a
# script whose errors longjmp out of calls and whose interpreter jumps through computed gotos.
# Label projects; the sources come by `apt-get source` into the cache folder, else SKIP.
# Usage: flow_projects_test.sh TLAC TLAC_REPORT BLOCK_COUNTS SOURCE_CACHE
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
# source PACKAGE: the upstream tarball, fetched once into the cache.
source_of() {
    ls "$cache"/$1_*.orig.tar.gz >/dev/null 2>&1 ||
        (cd "$cache" && apt-get source --download-only -qq "$1" >"fetch-$1.log" 2>&1)
    ls "$cache"/$1_*.orig.tar.gz 2>/dev/null | head -1
}
bzip2=$(source_of bzip2)
lua=$(source_of lua5.4)
[ -n "$bzip2" ] && [ -n "$lua" ] || { echo "SKIP: apt-get source failed: see $cache/fetch-*.log"; exit 77; }
work=$(mktemp -d)
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
cp -r "$root/trace" trace
gcc -c -O2 -fPIC -ffreestanding -fno-builtin -fno-stack-protector -fno-tree-loop-distribute-patterns \
    -o runtime.o trace/count_runtime.c || exit 1
points() { local size; size=$(readelf -S -W "$1" | awk '$2 == "tlac_counts" { print $6 }'); echo $((16#${size:-0} / 16)); }
lines() { grep -E '^(SF|DA|FN|FNDA|BRDA):' "$1"; }
# branch_sets INFO: "FILE:LINE COUNTS" for each branch, its ways' counts joined, sorted.
branch_sets() {
    awk -F'[:,]' '/^SF:/ { file = $2 } /^BRDA:/ { key = file ":" $2 ":" $3; ways[key] = ways[key] "," $5 }
        END { for (key in ways) { split(key, k, ":"); print k[1] ":" k[2], ways[key] } }' "$1" | sort
}

# build NAME LEVEL KIT OPTIONS...: the sources of $sources (paths), traced and linked.
build() {
    local name=$1 level=$2 kit=$3
    shift 3
    local objects=() f base
    for f in "${sources[@]}"; do
        base=$(basename "$f" .c)
        gcc -g "$level" "${cflags[@]}" -S -o "$base$level.s" "$f" 2>/dev/null &&
            "$tlac" -c '#' --labels --arch x86_64 --leaders --referenced-labels "$@" --guard --line-markers "$base$level.s" \
                --prelude ".include \"trace/x86_64/${kit%-every}.s\"" <"$base$level.s" >"$base.$name.s" &&
            { [ "$kit" != count-every ] || { every_block "$base.$name.s" >"$base.$name.e.s" &&
                mv "$base.$name.e.s" "$base.$name.s"; }; } &&
            gcc -c -o "$base.$name.o" "$base.$name.s" || return 1
        objects+=("$base.$name.o")
    done
    gcc -o "$name" "${objects[@]}" runtime.o -lm
}
# every_block TRACED.s: the same with a trace point at every block, the records unchanged, for
# block_counts --check: in one run, each derived block's count from the counted ones alone
# against its own trace point's, and every sum of the records.
every_block() {
    awk '/^\t\.byte\t/ && pending == 0 { split($0, b, /[\t ,]+/); if (b[3] != 7 && b[4] % 2 == 0) pending = 1 }
        { print }
        /^\t\.popsection/ && pending { print " DEBUG_CODE"; pending = 0 }' "$1"
}
flags=(--flags-dead DEBUG_CODE_FLAGS_DEAD --psabi-flags)
cflags=()
# compare PROJECT [alike]: builds the forms at each level and runs each with `workload NAME`;
# with `alike`, the builds run alike, block for block, and are compared with each other too.
compare() {
    local project=$1 alike=${2:-} level form name forms
    # The forms with every trace point are only there to be compared with.
    forms=(flow hflow every)
    [ -n "$alike" ] && forms+=(full hfull)
    for level in -O0 -O2; do
        for form in "${forms[@]}"; do
            case $form in
            full) build "full$level" "$level" count "${flags[@]}" ;;
            flow) build "flow$level" "$level" count "${flags[@]}" --flow-records ;;
            hfull) build "hfull$level" "$level" hit ;;
            hflow) build "hflow$level" "$level" hit --flow-hits --psabi-flags ;;
            every) build "every$level" "$level" count-every "${flags[@]}" --flow-records ;;
            esac || { fail "$project $form$level: build"; continue 2; }
        done
        for form in "${forms[@]}"; do
            name=$form$level
            rm -f "$name.counts"
            workload "$name"
            check "$project $name: runs as untraced" [ $? -eq 0 ]
            "$blocks" "$name" "$name.counts" >"$name.blocks" || fail "$project $name: block counts"
            "$report" --lcov "$name.info" "$name" "$name.counts" >/dev/null ||
                fail "$project $name: tlac-report"
        done
        check "$project $level: in one run, every derived count its block's own, every sum holding" \
            "$blocks" --check "every$level" "every$level.counts" >/dev/null
        echo "$project $level: of $(points "every$level") blocks, $(points "flow$level") keep a" \
            "trace point in the count form, $(points "hflow$level") in the hit form"
        [ -n "$alike" ] || continue
        check "$project $level: every block's count the same ($(wc -l <"full$level.blocks") blocks)" \
            diff -q "full$level.blocks" "flow$level.blocks"
        check "$project $level: every block's hits the same" diff -q "hfull$level.blocks" "hflow$level.blocks"
        # The records tell more than the code: a jump table's cases, and blocks that only
        # arcs enter, from which more branches' counts follow. Every branch of the form
        # without them is one of the flow form's, with its counts.
        [ "$level" = -O0 ] &&
            check "$project $level: the same report" diff -q <(lines "full$level.info" | grep -v '^BRDA:') \
                <(lines "flow$level.info" | grep -v '^BRDA:') &&
            check "$project $level: every branch of the form without records" \
                [ -z "$(comm -23 <(branch_sets "full$level.info") <(branch_sets "flow$level.info"))" ]
    done
}

mkdir bzip2 && cd bzip2 && tar xf "$bzip2" --strip-components=1 && cp -r ../trace ../runtime.o . || exit 1
sources=(blocksort huffman crctable randtable compress decompress bzlib bzip2)
sources=("${sources[@]/%/.c}")
workload() {
    rm -f sample.bz2
    TLAC_COUNTS=$PWD/$1.counts "./$1" -c <sample1.ref >sample.bz2 &&
        TLAC_COUNTS=$PWD/$1.counts "./$1" -dc <sample.bz2 | cmp -s - sample1.ref
}
compare bzip2 alike
cd .. || exit 1

mkdir lua && cd lua && tar xf "$lua" --strip-components=1 && cp -r ../trace ../runtime.o . || exit 1
# Lua seeds its string hashes with the time and with addresses, and table.sort its pivots
# with the clock: one seed for each, so that a run is the same each time. Its string cache is
# still indexed by the C strings' addresses, which move from one build to another, so two
# builds take other ways through it: Lua is held to the check within one run alone.
cflags=('-Dluai_makeseed(L)=0' '-Dl_randomizePivot()=0')
sources=()
for f in src/*.c; do
    [ "$f" = src/luac.c ] || sources+=("$f")
done
cat >work.lua <<'LUA'
local t, s = {}, 0
for i = 1, 3000 do t[i] = (i * 7919) % 1000 end
table.sort(t)
for i = 1, #t do s = s + t[i] end
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
local caught = 0
for i = 1, 300 do
    if not pcall(function() if i % 3 == 0 then error("x") end return i end) then caught = caught + 1 end
end
print(s, fib(15), caught, string.format("%5.2f", math.pi), ("abc"):rep(3))
LUA
gcc -O2 "${cflags[@]}" -o plain "${sources[@]}" -lm && ./plain work.lua >plain.out || fail "lua: untraced"
workload() {
    TLAC_COUNTS=$PWD/$1.counts "./$1" work.lua >"$1.out" && cmp -s plain.out "$1.out"
}
compare lua
echo "flow_projects: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
