#!/usr/bin/env bash
# Real projects that nobody here wrote, built through tlac-cc with their own build systems and
# run with their own test suites: zlib (C, configure and make, `make test`) and nettle (C and
# hand-written assembly for each architecture, `make check`), natively and cross-built for
# AArch64 and armhf, run under qemu-user. For each: an untraced build and a traced one (the
# count form); the traced test suite must give the same results, every object
# compiled must carry the kit's trace points, and the runs must leave their counts files.
# The sources come from Debian's archive by `apt-get source` (deb-src must be set up, as
# .ci/run does) into a folder kept in the build tree; where they cannot be had, SKIP.
# Usage: projects.sh TLAC_CC SOURCE_CACHE
#   TLAC_CC_PROJECT_ARCHS  the architectures (default: x86_64 aarch64 armhf; riscv64 too)
#   TLAC_CC_PROJECT_FLAGS  CFLAGS of both builds (default: -O2)
#   TLAC_CC_PROJECT_KEEP   1: leave the builds in place for a look
set -u
tlac_cc=$(realpath "$1")
cache=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../checks.sh"
archs=${TLAC_CC_PROJECT_ARCHS:-x86_64 aarch64 armhf}
cflags=${TLAC_CC_PROJECT_FLAGS:--O2}
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
for tool in make m4 gcc apt-get tar; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done

# The sources: the upstream tarballs that `apt-get source` brings, unpacked afresh for each build.
mkdir -p "$cache"
fetch() { # PACKAGE GLOB
    ls "$cache"/$2 >/dev/null 2>&1 && return 0
    (cd "$cache" && apt-get source --download-only -qq "$1" >fetch-$1.log 2>&1)
    ls "$cache"/$2 >/dev/null 2>&1
}
fetch zlib 'zlib_*.orig.tar.*' && fetch nettle 'nettle_*.orig.tar.gz' || {
    echo "SKIP: apt-get source zlib nettle failed (no deb-src entry, or no archive): see $cache/fetch-*.log"
    exit 77
}
# libffi (hand-written assembly that jumps into tables of code) is checked where it can be had.
fetch libffi 'libffi_*.orig.tar.gz' || echo "note: apt-get source libffi failed: libffi not checked"
libffi_tar=$(ls "$cache"/libffi_*.orig.tar.gz 2>/dev/null | head -1)
zlib_tar=$(ls "$cache"/zlib_*.orig.tar.* | head -1)
nettle_tar=$(ls "$cache"/nettle_*.orig.tar.gz | head -1)
work=$(mktemp -d)
# TLAC_CC_PROJECT_KEEP=1 leaves the builds for a look.
[ "${TLAC_CC_PROJECT_KEEP:-0}" = 1 ] && echo "builds in $work" || trap 'rm -rf "$work"' EXIT
kit=$(dirname "$tlac_cc")/share/tlac/trace
[ -d "$kit" ] || kit=$(dirname "$tlac_cc")/../share/tlac/trace
kit=${TLAC_CC_KIT:-$kit}

unpack() { # TARBALL FOLDER
    mkdir -p "$2" && tar -xf "$1" -C "$2" --strip-components=1
}
# Objects with code (an executable section that is not empty), and how many of them hold trace
# points. Objects of data alone (nettle's tables and *-meta.o) have nothing to trace.
objects_traced() { # FOLDER
    local all=0 traced=0 o
    while IFS= read -r o; do
        readelf -SW "$o" 2>/dev/null | awk '/^ *\[ *[0-9]+\]/ { sub(/^ *\[ *[0-9]+\] */, "");
            if ($7 ~ /X/ && $5 !~ /^0+$/) found = 1 } END { exit !found }' || continue
        all=$((all + 1))
        readelf -SW "$o" 2>/dev/null | grep -q ' tlac_counts ' && traced=$((traced + 1))
    done < <(find "$1" -name '*.o')
    echo "$traced $all"
}

# build_zlib FOLDER CC CXX TRIPLE RUN: configure, make, make test; the results in FOLDER.results.
build_zlib() {
    local dir=$1 cc=$2 triple=$4 run=$5
    unpack "$zlib_tar" "$dir"
    (cd "$dir" && CHOST=$triple CC="$cc" CFLAGS="$cflags" ./configure >configure.log 2>&1 &&
        make -j"$jobs" >make.log 2>&1) || return 1
    # The suite's verdicts and the example's own output, which checks what it decompresses.
    (cd "$dir" && make test QEMU_RUN="$run" 2>&1 | grep -v '^make' >test.log)
    grep -c 'test OK' "$dir/test.log" >/dev/null || return 1
    cp "$dir/test.log" "$dir.results"
}

# build_nettle FOLDER CC CXX TRIPLE RUN: configure, make, make check; the PASS/FAIL/SKIP lines.
build_nettle() {
    local dir=$1 cc=$2 cxx=$3 triple=$4 run=$5 host=()
    [ -n "$triple" ] && host=(--host="$triple")
    host+=($nettle_extra)
    unpack "$nettle_tar" "$dir"
    (cd "$dir" && CC="$cc" CXX="$cxx" CFLAGS="$cflags" CXXFLAGS="$cflags" ./configure "${host[@]}" --disable-documentation \
        --disable-openssl --disable-public-key --disable-shared >configure.log 2>&1 &&
        make -j"$jobs" >make.log 2>&1) || return 1
    (cd "$dir" && make -j"$jobs" check EMULATOR="$run" >check.log 2>&1)
    grep -E '^(PASS|FAIL|SKIP|XFAIL|ERROR):' "$dir/check.log" | sort >"$dir.results"
    [ -s "$dir.results" ]
}

# build_libffi FOLDER CC CXX TRIPLE RUN: configure and make a static libffi, then build and run
# each C test of its libffi.call and libffi.closures suites against it, with the same compiler:
# the status and a digest of the output of each. (Its `make check` needs DejaGnu and a board
# file for qemu; the tests are the suite's own programs, run here one by one.)
build_libffi() {
    local dir=$1 cc=$2 triple=$4 run=$5 host=() lib
    [ -n "$triple" ] && host=(--host="$triple")
    unpack "$libffi_tar" "$dir"
    (cd "$dir" && CC="$cc" CFLAGS="$cflags" ./configure "${host[@]}" --disable-shared \
        --disable-docs >configure.log 2>&1 && make -j"$jobs" >make.log 2>&1) || return 1
    lib=$(dirname "$(ls "$dir"/*/.libs/libffi.a | head -1)")/..
    # One test: its name, its status and a digest of its output. Several at once.
    libffi_test() { # DIR LIB CC RUN CFLAGS TEST
        local name out
        name=$(basename "$6" .c)
        if $3 $5 -w -I"$2/include" -I"$2" -I"$(dirname "$6")" -o "$1/t-$name" "$6" \
            "$2/.libs/libffi.a" >/dev/null 2>&1; then
            out=$( (cd "$1" && timeout 120 $4 "./t-$name" 2>&1 </dev/null); echo "status $?")
            echo "$name: $(tail -1 <<<"$out") $(md5sum <<<"$out" | cut -c1-8)"
        else
            echo "$name: does not build"
        fi
    }
    export -f libffi_test
    ls "$dir"/testsuite/libffi.call/*.c "$dir"/testsuite/libffi.closures/*.c |
        xargs -P "$jobs" -I{} bash -c 'libffi_test "$@"' _ "$dir" "$lib" "$cc" "$run" "$cflags" {} |
        sort >"$dir.results"
    grep -q ': status 0 ' "$dir.results"
}

# tlac-report on test programs of a traced build, each run again alone with a counts file of
# its own: an lcov tracefile with lines run, and for nettle lines of hand-written assembly
# (the .s files that m4 makes of its .asm) among them.
report=$(dirname "$tlac_cc")/tlac-report
report_check() { # NAME FOLDER RUN PATTERN PROGRAM...
    local name=$1 dir=$2 run=$3 pattern=$4 program ran=0 hit_asm=0
    shift 4
    [ -x "$report" ] || { echo "note: no tlac-report beside tlac-cc: $name not reported"; return; }
    for program in "$@"; do
        [ -x "$dir/$program" ] || continue
        rm -f "$dir/one.counts"
        (cd "$(dirname "$dir/$program")" && TLAC_COUNTS=$dir/one.counts $run "./$(basename "$program")" </dev/null >/dev/null 2>&1)
        "$report" --lcov "$dir/$program.info" "$dir/$program" "$dir/one.counts" >"$dir/$program.report" 2>&1 || continue
        grep -q '^LH:[1-9]' "$dir/$program.info" && ran=$((ran + 1))
        awk -v pattern="$pattern" '/^SF:/ { asm = $0 ~ pattern } asm && /^DA:[0-9]+,[1-9]/ { found = 1 }
            END { exit !found }' "$dir/$program.info" && hit_asm=$((hit_asm + 1))
    done
    check "$name: tlac-report gives the coverage of $ran of $# test programs" [ "$ran" -gt 0 ]
    [ -z "$pattern" ] || check "$name: assembly lines run in $hit_asm of them" [ "$hit_asm" -gt 0 ]
}

checked=0
for arch in $archs; do
    case $arch in
    x86_64) triple='' gcc=gcc gxx=g++ run='' kitarch=x86_64 ;;
    aarch64) triple=aarch64-linux-gnu kitarch=aarch64 ;;
    armhf) triple=arm-linux-gnueabihf kitarch=arm ;;
    riscv64) triple=riscv64-linux-gnu kitarch=riscv64 ;;
    *) echo "FAIL: unknown architecture $arch"; failed=$((failed + 1)); continue ;;
    esac
    if [ -n "$triple" ]; then
        gcc=$triple-gcc gxx=$triple-g++
        run="qemu-$kitarch -L /usr/$triple"
        if ! command -v "$gcc" >/dev/null || ! command -v "$gxx" >/dev/null ||
            ! command -v "qemu-$kitarch" >/dev/null; then
            echo "note: $gcc, $gxx or qemu-$kitarch is missing: $arch not checked"
            continue
        fi
    fi
    if [ ! -f "$kit/$kitarch/count.s" ]; then
        echo "note: the kit has no count form for $kitarch ($kit/$kitarch/count.s): $arch not checked"
        continue
    fi
    checked=$((checked + 1))
    # nettle's ARM assembly says .arch armv6. Where the ARM count kit cannot trace such code,
    # nettle is left out on armhf, and the run says so: without its assembly it would only
    # repeat what zlib shows, in minutes of qemu (TLAC_CC_PROJECT_NO_ASM=1 builds it so).
    nettle_extra= projects="zlib nettle"
    case $arch in x86_64 | aarch64) [ -n "$libffi_tar" ] && projects="$projects libffi" ;; esac
    if [ "$arch" = armhf ]; then
        printf '\t.arch armv6\n\t.syntax unified\n\t.arm\n\t.text\nf:\tadd r0, r0, r1\n\tbx lr\n' >"$work/v6.s"
        if ! "$tlac_cc" --count "$gcc" -c "$work/v6.s" -o "$work/v6.o" >"$work/v6.log" 2>&1; then
            if [ "${TLAC_CC_PROJECT_NO_ASM:-0}" = 1 ]; then
                echo "note: the ARM count kit does not assemble .arch armv6 code" \
                    "($(grep -m1 Error "$work/v6.log")): nettle built for armhf without its assembly"
                nettle_extra=--disable-assembler
            else
                echo "note: the ARM count kit does not assemble .arch armv6 code" \
                    "($(grep -m1 Error "$work/v6.log")): nettle not checked on armhf"
                projects=zlib
            fi
        fi
    fi
    for project in $projects; do
        name="$project $arch $cflags"
        plain=$work/$project-$arch-plain traced=$work/$project-$arch-traced
        counts=$work/$project-$arch-counts
        mkdir -p "$counts"
        start=$(date +%s)
        build_$project "$plain" "$gcc" "$gxx" "$triple" "$run"
        check "$name: untraced build and test suite" [ -s "$plain.results" ]
        middle=$(date +%s)
        TLAC_COUNTS=$counts/%p.counts build_$project "$traced" "$tlac_cc --count $gcc" \
            "$tlac_cc --count $gxx" "$triple" "$run"
        end=$(date +%s)
        check "$name: traced build and test suite" [ -s "$traced.results" ]
        if [ -s "$plain.results" ] && [ -s "$traced.results" ]; then
            cmp -s "$plain.results" "$traced.results" ||
                diff "$plain.results" "$traced.results" | head -20
            check "$name: the traced test suite gives the same results" \
                cmp -s "$plain.results" "$traced.results"
        fi
        read -r n_traced n_all < <(objects_traced "$traced")
        check "$name: every object traced ($n_traced of $n_all)" \
            [ "$n_all" -gt 0 -a "$n_traced" -eq "$n_all" ]
        if [ "$project" = nettle ]; then
            # nettle 3.8 has assembly for x86-64, AArch64 and ARM, none for RISC-V.
            asm_pattern='[.]s$'
            [ -n "$nettle_extra" ] || [ "$arch" = riscv64 ] && asm_pattern=
            report_check "$name" "$traced" "$run" "$asm_pattern" testsuite/memxor-test \
                testsuite/sha256-test testsuite/chacha-test testsuite/aes-test testsuite/gcm-test
        elif [ "$project" = libffi ]; then
            report_check "$name" "$traced" "$run" '' t-float t-closure_fn0 t-cls_struct_va1
        else
            report_check "$name" "$traced" "$run" '' example minigzip
        fi
        n_counts=$(find "$counts" -name '*.counts' | wc -l)
        check "$name: the runs left counts files ($n_counts)" [ "$n_counts" -gt 0 ]
        n_asm=$(grep -c '\.asm' "$traced/make.log" 2>/dev/null)
        echo "figures: $name: $n_traced of $n_all objects traced ($n_asm from hand-written" \
            "assembly), $(wc -l <"$traced.results" 2>/dev/null) results alike," \
            "untraced $((middle - start)) s, traced $((end - middle)) s (build and tests)"
    done
done
[ "$checked" -gt 0 ] || { echo "SKIP: no architecture could be checked"; exit 77; }
echo "cc_projects: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
