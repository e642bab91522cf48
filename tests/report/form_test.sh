#!/usr/bin/env bash
# The count form of a run in which no block runs twice is read as counts, not as hits: the
# kits mark each object with its form. Built through tlac-cc --count at -O0 and -O2 (where
# the flow records leave blocks to be derived from the counts), on x86-64 natively and on
# AArch64, ARM and RISC-V under qemu-user where their compilers are installed: one run's
# report succeeds, has the branches a counts file gives, and every count of three runs is
# three times the one run's; the hit form of the same three runs marks the same lines, never
# above three; on x86-64 the functions are named on gcov's lines, and at -O0 one run's lines
# are gcov's.
# Usage: form_test.sh TLAC_CC TLAC_REPORT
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
source=$here/fixtures/once/once.c

# records INFO: its DA and BRDA records as "KIND:LINE[,BLOCK,WAY] COUNT", sorted.
records() {
    sed -n 's/^\(DA:[0-9]*\),\([0-9]*\)$/\1 \2/p; s/^\(BRDA:[0-9]*,[0-9]*,[0-9]*\),\(.*\)$/\1 \2/p' "$1" |
        sort
}

checked=0
for arch in x86_64 aarch64 arm riscv64; do
    arch_tools "$arch"
    if [ -n "$missing" ]; then
        echo "note: $missing is missing: $arch not checked"
        continue
    fi
    for opt in -O0 -O2; do
        at=$arch$opt
        mkdir "$at" && cd "$at" || exit 1
        "$cc" --count "${prefix}gcc" -g "$opt" -o count "$source" &&
            "$cc" --hit "${prefix}gcc" -g "$opt" -o hit "$source" ||
            { fail "$at: tlac-cc"; cd ..; continue; }
        for form in count hit; do
            for k in 1 2 3; do
                TLAC_COUNTS=$form.three "${run[@]}" ./$form >/dev/null
            done
        done
        TLAC_COUNTS=count.one "${run[@]}" ./count >/dev/null
        "$report" --lcov one.info count count.one >one.txt 2>&1
        check "$at: one run's report ($(head -c 300 one.txt))" [ $? -eq 0 ]
        "$report" --lcov three.info count count.three >/dev/null 2>&1 &&
            "$report" --lcov hits.info hit hit.three >/dev/null 2>&1
        check "$at: the reports of three runs" [ $? -eq 0 ]
        records one.info >one.rec
        records three.info >three.rec
        check "$at: one run has branches" grep -q '^BRDA' one.rec
        check "$at: one run counts lines" grep -q '^DA:[0-9]* 1$' one.rec
        awk '{ print $1, $2 == "-" ? "-" : 3 * $2 }' one.rec >thrice.rec
        check "$at: three runs count three times one ($(diff thrice.rec three.rec | head -4 | tr '\n' ';'))" \
            cmp -s thrice.rec three.rec
        records hits.info | grep '^DA' >hits.rec
        check "$at: no hit above the three runs" sh -c "! awk '\$2 > 3' hits.rec | grep -q ."
        check "$at: the hit form marks the lines the count form counts" sh -c \
            "[ \"\$(awk '/^DA/ { print \$1, \$2 > 0 }' three.rec)\" = \"\$(awk '{ print \$1, \$2 > 0 }' hits.rec)\" ]"
        if [ -z "$prefix" ] && command -v python3 >/dev/null; then
            gcc --coverage "$opt" -o plain "$source" && ./plain >/dev/null &&
                gcov -j -t plain-once.gcda 2>/dev/null >gcov.json
            # Functions are named on their declaration lines, as gcov names them.
            python3 -c 'import json, sys
for f in json.load(open(sys.argv[1]))["files"][0]["functions"]:
    print("FN:%d,%s" % (f["start_line"], f["name"]))' gcov.json | sort >gcov.fn
            grep '^FN:' one.info | sort >fn.rec
            check "$at: gcov names two functions" [ "$(wc -l <gcov.fn)" -eq 2 ]
            check "$at: functions on gcov's lines ($(tr '\n' ';' <fn.rec))" cmp -s gcov.fn fn.rec
        fi
        if [ "$opt" = -O0 ] && [ -z "$prefix" ]; then
            gcov -t plain-once.gcda 2>/dev/null |
                awk -F: '$1 !~ /-/ && $2 + 0 > 0 { c = $1; gsub(/[ *]/, "", c);
                         print "DA:" $2 + 0, c == "#####" ? 0 : c }' | sort >gcov.rec
            grep '^DA' one.rec | join - gcov.rec | awk '$2 != $3' >differ.rec
            check "$at: gcov counts lines" grep -q . gcov.rec
            check "$at: one run's lines are gcov's ($(tr '\n' ';' <differ.rec))" is_empty differ.rec
        fi
        checked=$((checked + 1))
        cd .. || exit 1
    done
done
check "some architecture checked" [ "$checked" -gt 0 ]
echo "form: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
