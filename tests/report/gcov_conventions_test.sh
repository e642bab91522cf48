#!/usr/bin/env bash
# Small C programs at gcc -O0 whose lines gcov counts in ways of its own, built with --coverage
# and through tlac-cc --count and run alike: the lines with a record are gcov's, no more and no
# fewer, with gcov's counts. fixtures/braces: functions whose `{` and `}` stand on lines of
# their own; fixtures/units: a header's static function, a copy in each unit; fixtures/braces_cxx:
# the same in C++, where a `}` may hold destructors (g++, and only the fixture's own file). On x86-64
# natively and on AArch64, ARM and RISC-V under qemu-user where their tools are installed.
# Usage: gcov_conventions_test.sh TLAC_CC TLAC_REPORT
set -u
cc=$(realpath "$1")
report=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tests/checks.sh"
. "$here/arches.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
fixtures=(
    "braces: braces/braces.c"
    "units: units/main.c units/one.c"
    "braces_cxx: braces_cxx/braces.cpp"
)

checked=0
for arch in x86_64 aarch64 arm riscv64; do
    arch_tools "$arch"
    if [ -n "$missing" ]; then
        echo "note: $missing is missing: $arch not checked"
        continue
    fi
    for fixture in "${fixtures[@]}"; do
        name=${fixture%%:*}
        sources=()
        for source in ${fixture#*:}; do sources+=("$here/fixtures/$source"); done
        at=$arch-$name
        mkdir "$at" && cd "$at" || exit 1
        compiler=${prefix}gcc
        [[ ${sources[0]} != *.cpp ]] || compiler=${prefix}g++
        "$compiler" --coverage -O0 -o plain "${sources[@]}" && "${run[@]}" ./plain &&
            "${prefix}gcov" -t ./*.gcda 2>/dev/null |
            awk -F: '$2 + 0 == 0 && $3 == "Source" { n = split($4, p, "/"); file = p[n] }
                     $1 !~ /-/ && $2 + 0 > 0 { c = $1; gsub(/[ *]/, "", c);
                     print file ":" $2 + 0, c == "#####" ? 0 : c }' | sort >gcov.lines ||
            { fail "$at: the --coverage build and run"; cd ..; continue; }
        "$cc" --count "$compiler" -g -O0 -o traced "${sources[@]}" &&
            TLAC_COUNTS=traced.counts "${run[@]}" ./traced &&
            "$report" --lcov traced.info traced traced.counts >/dev/null ||
            { fail "$at: the traced build, run and report"; cd ..; continue; }
        awk -F'[:,]' '/^SF:/ { n = split($2, p, "/"); file = p[n] }
                      /^DA:/ { print file ":" $2, $3 }' traced.info | sort >traced.lines
        own=$(for source in "${sources[@]}"; do basename "$source"; done; ls "$(dirname "${sources[0]}")")
        grep -F -f <(echo "$own" | sed 's/$/:/') gcov.lines >gcov.own && mv gcov.own gcov.lines
        grep -F -f <(echo "$own" | sed 's/$/:/') traced.lines >traced.own && mv traced.own traced.lines
        # On ARM a constructor returns `this` from its `}` with no nop to tell it by: a C++ `}`
        # that holds only the epilogue keeps its record there.
        if [ "$arch" = arm ] && [ "$name" = braces_cxx ]; then
            join -v2 gcov.lines traced.lines | while read -r key _; do
                [ "$(sed -n "${key#*:}p" "${sources[0]}" | tr -d ' ')" = '}' ] || echo "$key"
            done >not-brace.lines
            check "$at: ours alone only at a }" is_empty not-brace.lines
            join gcov.lines traced.lines >both.lines
            check "$at: gcov's lines all here" [ "$(wc -l <both.lines)" -eq "$(wc -l <gcov.lines)" ]
            awk '{ print $1, $3 }' both.lines >traced.lines
        fi
        check "$at: gcov counts lines" [ "$(wc -l <gcov.lines)" -ge 8 ]
        check "$at: gcov's lines and counts ($(diff gcov.lines traced.lines | grep '^[<>]' | tr '\n' ';'))" \
            cmp -s gcov.lines traced.lines
        cd .. || exit 1
    done
    checked=$((checked + 1))
done
check "some architecture checked" [ "$checked" -gt 0 ]
echo "gcov_conventions: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
