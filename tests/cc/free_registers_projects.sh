#!/usr/bin/env bash
# zlib (Debian's source) cross-built through tlac-cc --count for AArch64 and RISC-V 64, once
# as tlac-cc builds it (trace points that take free registers) and once with a tlac that
# drops --free-registers (every trace point saves its registers); `make test` under qemu-user
# must give the same results, the counts of both runs the same value in every record (each
# module's runs added up), and tlac-report the same line and function records (lcov's DA, LF,
# LH, FN, FNDA) and branch records (BRDA) for the test program example: the padding that
# aligns labels and functions differs between the forms, how a block leaves must not.
# Usage: free_registers_projects.sh TLAC_CC COUNTS_TEXT SOURCE_CACHE
set -u
tlac_cc=$(realpath "$1")
counts_text=$(realpath "$2")
cache=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../checks.sh"
. "$here/zlib_cross.sh"
zlib_tar=$(zlib_tarball "$cache") || exit $?
work=$(mktemp -d)
[ "${TLAC_KEEP:-0}" = 1 ] && echo "builds in $work" || trap 'rm -rf "$work"' EXIT
tlac=$(dirname "$tlac_cc")/tlac
tlac_dropping "$tlac" --free-registers "$work/tlac-saving"
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
checked=0
for arch in aarch64 riscv64; do
    triple=$arch-linux-gnu
    command -v "$triple-gcc" >/dev/null && command -v "qemu-$arch" >/dev/null ||
        { echo "note: $triple-gcc or qemu-$arch is missing: $arch not checked"; continue; }
    checked=$((checked + 1))
    for form in free saving; do
        dir=$work/$arch-$form
        mkdir -p "$dir" && tar -xf "$zlib_tar" -C "$dir" --strip-components=1
        use=()
        [ $form = saving ] && use=(env "TLAC_CC_TLAC=$work/tlac-saving")
        (cd "$dir" && CHOST=$triple CC="${use[*]} $tlac_cc --count $triple-gcc" CFLAGS=-O2 \
            ./configure >configure.log 2>&1 && make -j"$jobs" >make.log 2>&1 &&
            TLAC_COUNTS=$dir.counts make test QEMU_RUN="qemu-$arch -L /usr/$triple" 2>&1 |
            grep -v '^make' >"$dir.results")
        grep -q 'test OK' "$dir.results" || fail "zlib $arch $form: build or tests: $(tail -3 "$dir/make.log")"
    done
    check "zlib $arch: the same test results" cmp -s "$work/$arch-free.results" "$work/$arch-saving.results"
    # The runs of a pipeline end in either order: each module's blocks are added up, record by
    # record, as tlac-report adds them.
    for form in free saving; do
        "$counts_text" "$work/$arch-$form.counts" | awk '
            /^path / { n = split($2, part, "/"); module = part[n]; k = 0; next }
            /^0x/ { sum[module " " k++] += $2 }
            END { for (key in sum) print key, sum[key] }' | sort >"$work/$arch-$form.records"
    done
    check "zlib $arch: records counted" [ -s "$work/$arch-free.records" ]
    check "zlib $arch: the same count in every record ($(wc -l <"$work/$arch-free.records") records)" \
        cmp -s "$work/$arch-free.records" "$work/$arch-saving.records"
    report=$(dirname "$tlac_cc")/tlac-report
    if [ -x "$report" ]; then
        for form in free saving; do
            "$report" --lcov "$work/$arch-$form.info" "$work/$arch-$form/example" "$work/$arch-$form.counts" \
                >/dev/null 2>&1
            sed "s|$work/$arch-$form/||" "$work/$arch-$form.info" |
                grep -E '^(SF|DA|LF|LH|FN|FNDA|FNF|FNH):' >"$work/$arch-$form.lines"
            sed "s|$work/$arch-$form/||" "$work/$arch-$form.info" |
                grep -E '^(SF|BRDA|BRF|BRH):' >"$work/$arch-$form.branches"
        done
        check "zlib $arch: tlac-report's lcov of example has lines" grep -q '^DA:' "$work/$arch-free.lines"
        check "zlib $arch: the same lcov lines of example in both forms" \
            cmp -s "$work/$arch-free.lines" "$work/$arch-saving.lines"
        check "zlib $arch: tlac-report's lcov of example has branches" grep -q '^BRDA:' "$work/$arch-free.branches"
        check "zlib $arch: the same lcov branches of example in both forms" \
            cmp -s "$work/$arch-free.branches" "$work/$arch-saving.branches"
    fi
    echo "zlib $arch: $(wc -l <"$work/$arch-free.records") records compared;" \
        ".text $(size "$work/$arch-saving/libz.a" 2>/dev/null | awk 'NR > 1 { t += $1 } END { print t }') saving," \
        "$(size "$work/$arch-free/libz.a" 2>/dev/null | awk 'NR > 1 { t += $1 } END { print t }') free"
done
[ "$checked" -gt 0 ] || { echo "SKIP: no architecture could be checked"; exit 77; }
echo "free_registers_projects: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
