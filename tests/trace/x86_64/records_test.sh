#!/usr/bin/env bash
# The x86-64 kits' records hold their trace points as distances, so that a traced PIE or
# shared library needs no dynamic relocation for them (with an absolute address each record
# cost 24 bytes of .rela.dyn and a relocation at load). For the count and hit forms, as a
# PIE, a shared library and a program that is not a PIE:
# - the traced module has the dynamic relocations of the untraced one linked with the
#   runtime, no more;
# - each counts file names the trace points' addresses: every one is an instruction of the
#   module that addr2line places on a line of the source;
# - tlac-report reads it, which for a program that is not a PIE checks every record's address
#   against those it reads from the ELF's own records;
# - every line that ran reads as run, as gcov gives it (the hit form: the lines gcov ran).
# Usage: records_test.sh TLAC COUNTS_TEXT TLAC_REPORT
set -u
tlac=$(realpath "$1")
counts_text=$(realpath "$2")
report=$(realpath "$3")
root=$(cd "$(dirname "$0")/../../.." && pwd)

[ "$(uname -m)" = x86_64 ] || { echo "SKIP: x86-64 programs run natively only"; exit 77; }
. "$root/tests/trace/kit_work.sh"
need_tools gcc gcov readelf addr2line objdump
enter_kit_work "$root"
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

gcc -c -O2 -fPIC -ffreestanding -fno-builtin -fno-stack-protector -fno-tree-loop-distribute-patterns \
    -o runtime.o trace/count_runtime.c || { echo "FAIL: the runtime does not compile"; exit 1; }
cat >lib.c <<'EOF'
int classify(int n)
{
    if (n % 15 == 0)
        return 3;
    if (n % 5 == 0)
        return 2;
    if (n % 3 == 0)
        return 1;
    return 0;
}
EOF
cat >main.c <<'EOF'
#include <stdio.h>
int classify(int n);
int main(void)
{
    int seen[4] = {0};
    for (int i = 1; i <= 40; i++)
        seen[classify(i)]++;
    printf("%d %d %d %d\n", seen[0], seen[1], seen[2], seen[3]);
    return 0;
}
EOF
# The lines gcov ran, "FILE:LINE", for the hit form; gcov's counts for the count form.
mkdir gcov && cp main.c lib.c gcov/ &&
    (cd gcov && gcc -O0 --coverage -c main.c && gcc -O0 --coverage -c lib.c &&
        gcc --coverage -o prog main.o lib.o && ./prog >../expected.out && gcov -t main.c lib.c) |
    awk -F: '
        /Source:/ { file = $NF; sub(/.*\//, "", file) }
        $1 ~ /^ *[0-9]+$/ { gsub(/ /, "", $1); gsub(/ /, "", $2); print file ":" $2, $1 }' |
    sort >gcov.txt || { echo "FAIL: gcov"; exit 1; }
[ -s gcov.txt ] || { echo "FAIL: gcov gave no lines"; exit 1; }

dynamic_relocations() { readelf -r -W "$1" | awk '/^ *[0-9a-f]+ +[0-9a-f]+ +R_X86_64/' | wc -l; }

trace() { # KIT SOURCE: SOURCE's assembly at -O0, traced as tlac-cc's count form (or hit form)
    local options=(--leaders --referenced-labels)
    [ "$1" = count ] && options+=(--flags-dead DEBUG_CODE_FLAGS_DEAD --psabi-flags)
    gcc -g -O0 -fPIC -S -o "$2.s" "$2.c" &&
        "$tlac" -c '#' "${options[@]}" --prelude ".include \"trace/x86_64/$1.s\"" <"$2.s" >"$2.$1.s" &&
        gcc -c -o "$2.$1.o" "$2.$1.s"
}

for kit in count hit; do
    trace $kit main && trace $kit lib || { fail "$kit: does not trace or assemble"; continue; }
    gcc -g -O0 -fPIC -c -o main.o main.c && gcc -g -O0 -fPIC -c -o lib.o lib.c
    for link in pie shared no-pie; do
        name=$kit-$link
        case $link in
            pie)
                gcc -pie -o "$name" main.$kit.o lib.$kit.o runtime.o &&
                    gcc -pie -o "$name.plain" main.o lib.o runtime.o
                module=$name ;;
            shared)
                gcc -shared -o "lib$name.so" lib.$kit.o runtime.o &&
                    gcc -shared -o "lib$name.plain.so" lib.o runtime.o &&
                    gcc -o "$name" main.$kit.o runtime.o "./lib$name.so"
                module=lib$name.so ;;
            no-pie)
                gcc -no-pie -o "$name" main.$kit.o lib.$kit.o runtime.o &&
                    gcc -no-pie -o "$name.plain" main.o lib.o runtime.o
                module=$name ;;
        esac || { fail "$name: does not link"; continue; }
        plain=${module/$name/$name.plain}
        [ "$link" = shared ] && plain=lib$name.plain.so
        got=$(dynamic_relocations "$module") want=$(dynamic_relocations "$plain")
        [ "$got" -eq "$want" ] ||
            fail "$name: $got dynamic relocations, $want untraced (with the runtime)"
        rm -f run.counts
        TLAC_COUNTS=$PWD/run.counts ./"$name" >"$name.out" || fail "$name: exits $?"
        cmp -s "$name.out" expected.out || fail "$name: prints other output"
        # The module's own block: the one whose records are its trace points.
        "$counts_text" run.counts | awk -v want="$(readelf -n "$module" | awk '/Build ID/ { print $3 }')" '
            /^build-id / { mine = $2 == want } mine && /^0x/' >records.txt
        [ -s records.txt ] || { fail "$name: no records of $module"; continue; }
        objdump -d "$module" | awk '/^ *[0-9a-f]+:\t/ { a = $1; sub(/:$/, "", a); print a }' >insns.txt
        awk 'NR == FNR { at[$1] = 1; next }
            { a = substr($1, 3); sub(/^0+/, "", a); if (!(a in at)) { print $1; exit 1 } }' \
            insns.txt records.txt >stray.txt || fail "$name: record at $(cat stray.txt), no instruction of $module"
        cut -d' ' -f1 records.txt | addr2line -e "$module" | grep -c -v -E '(main|lib)\.c:[0-9]+' >unplaced.txt
        [ "$(cat unplaced.txt)" -eq 0 ] || fail "$name: $(cat unplaced.txt) records on no line of the source"
        rm -rf lcov.info
        if [ "$link" = shared ]; then
            "$report" --lcov lcov.info "$module" "$name" run.counts >report.txt 2>&1
        else
            "$report" --lcov lcov.info "$name" run.counts >report.txt 2>&1
        fi || { fail "$name: tlac-report: $(grep -v '^ ' report.txt | head -n 2)"; continue; }
        awk -F'[:,]' '/^SF:/ { file = $2; sub(/.*\//, "", file) } /^DA:/ { print file ":" $2, $3 }' lcov.info |
            sort >lines.txt
        # Every line gcov ran reads as run, with gcov's count in the count form (at -O0 a
        # line's blocks are gcov's).
        while read -r place count; do
            [ "$count" -gt 0 ] || continue
            [ "$link" = shared ] && [ "${place%%:*}" = main.c ] && continue
            ours=$(awk -v p="$place" '$1 == p { print $2 }' lines.txt)
            if [ -z "$ours" ] || [ "$ours" -eq 0 ]; then
                fail "$name: $place ran $count times (gcov), reads ${ours:-no line}"
            elif [ $kit = count ] && [ "$ours" -ne "$count" ]; then
                fail "$name: $place counted $ours, gcov $count"
            fi
        done <gcov.txt
    done
done
[ $failed -eq 0 ] && echo "PASS: records need no relocation and name their trace points"
exit $failed
