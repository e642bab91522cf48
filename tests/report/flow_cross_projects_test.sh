#!/usr/bin/env bash
# zlib (Debian's source) cross-built through tlac-cc --count for AArch64, RISC-V 64 and 32-bit
# ARM (Thumb-2), once as
# tlac-cc builds it (flow records, the derivable trace points left out) and once with a tlac
# that drops --flow-records (every trace point); its test programs example and minigzip run
# under qemu-user, and every block's count of each, record by record, must be the same. The hit
# form as tlac-cc builds it (flow records, hit cells shared by blocks that run together) must
# say hit for exactly the blocks that the count form counts. On RISC-V the programs link with
# -no-pie, where the linker reaches the counters near gp through gp (trace/riscv64/gp.ld).
# Usage: flow_cross_projects_test.sh TLAC_CC BLOCK_COUNTS SOURCE_CACHE
set -u
tlac_cc=$(realpath "$1")
blocks=$(realpath "$2")
cache=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../checks.sh"
. "$here/../cc/zlib_cross.sh"
zlib_tar=$(zlib_tarball "$cache") || exit $?
work=$(mktemp -d)
[ "${TLAC_KEEP:-0}" = 1 ] && echo "builds in $work" || trap 'rm -rf "$work"' EXIT
tlac=$(dirname "$tlac_cc")/tlac
tlac_dropping "$tlac" --flow-records "$work/tlac-full"
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
checked=0
for arch in aarch64 riscv64 arm; do
    triple=$arch-linux-gnu
    [ "$arch" = arm ] && triple=arm-linux-gnueabihf
    command -v "$triple-gcc" >/dev/null && command -v "qemu-$arch" >/dev/null ||
        { echo "note: $triple-gcc or qemu-$arch is missing: $arch not checked"; continue; }
    checked=$((checked + 1))
    for form in flow full hit; do
        dir=$work/$arch-$form
        mkdir -p "$dir" && tar -xf "$zlib_tar" -C "$dir" --strip-components=1
        use=()
        [ $form = full ] && use=(env "TLAC_CC_TLAC=$work/tlac-full")
        kind=--count
        [ $form = hit ] && kind=--hit
        ldflags=
        [ "$arch" = riscv64 ] && ldflags=-no-pie
        (cd "$dir" && CHOST=$triple CC="${use[*]} $tlac_cc $kind $triple-gcc" CFLAGS="-O2 -g" LDFLAGS=$ldflags \
            ./configure --static >configure.log 2>&1 && make -j"$jobs" example minigzip >make.log 2>&1) ||
            { fail "zlib $arch $form: build: $(tail -3 "$dir/make.log")"; continue; }
        # As zlib's own tests run them.
        (cd "$dir" && TLAC_COUNTS=$dir/example.counts qemu-$arch -L /usr/$triple ./example >example.out 2>&1
            echo "status $?" >>example.out
            echo hello world | TLAC_COUNTS=$dir/minigzip.counts qemu-$arch -L /usr/$triple ./minigzip |
                TLAC_COUNTS=$dir/minigzip.counts qemu-$arch -L /usr/$triple ./minigzip -d >minigzip.out 2>&1
            echo "status $?" >>minigzip.out)
        for program in example minigzip; do
            "$blocks" "$dir/$program" "$dir/$program.counts" >"$dir/$program.blocks" ||
                fail "zlib $arch $form $program: block counts"
        done
    done
    for program in example minigzip; do
        check "zlib $arch $program: the same output" cmp -s "$work/$arch-flow/$program.out" "$work/$arch-full/$program.out"
        check "zlib $arch $program: blocks counted" [ -s "$work/$arch-full/$program.blocks" ]
        check "zlib $arch $program: every block's count the same, record by record ($(wc -l <"$work/$arch-full/$program.blocks") blocks)" \
            diff "$work/$arch-full/$program.blocks" "$work/$arch-flow/$program.blocks"
        check "zlib $arch $program, hit form: the same output" cmp -s "$work/$arch-hit/$program.out" "$work/$arch-full/$program.out"
        # A merge of hit files adds up the runs a block ran in: hit where that is above 0.
        check "zlib $arch $program: a block hit exactly where it counts more than 0" \
            diff <(awk '{ print $1, ($2 > 0) }' "$work/$arch-full/$program.blocks") \
            <(awk '{ print $1, ($2 > 0) }' "$work/$arch-hit/$program.blocks")
    done
    grep -q 'status 0' "$work/$arch-full/example.out" || fail "zlib $arch: example failed"
    grep -qx 'hello world' "$work/$arch-full/minigzip.out" || fail "zlib $arch: minigzip failed"
    [ "$arch" = riscv64 ] &&
        echo "zlib $arch hit: $("$triple-objdump" -d "$work/$arch-hit/example" | grep -cE '\ssb\s.*\(gp\)') byte stores through gp in example"
    for form in flow full hit; do
        echo "zlib $arch $form: $(readelf -S -W "$work/$arch-$form/example" | awk '$2 == "tlac_counts" { print $6 }' |
            while read -r size; do echo $((16#$size / 16)); done) trace points in example"
    done
done
[ "$checked" -gt 0 ] || { echo "SKIP: no architecture could be checked"; exit 77; }
echo "flow_cross_projects: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
