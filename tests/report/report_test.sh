#!/usr/bin/env bash
# tlac-report end to end on x86-64: hand-written assembly and C traced, run natively, and the
# report checked against callgrind's per-instruction counts of the untraced program and against
# gcov; lcov through genhtml, Cobertura through xmllint, the gcov text, the summary, --trace,
# a PIE's step trace, and every kind of bad input (status 2, no output left behind).
# Exits 77 (skipped) where a tool is missing.
# Usage: report_test.sh TLAC_REPORT TLAC MAKE_COUNTS
set -u
report=$(realpath "$1")
tlac=$(realpath "$2")
make_counts=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tests/checks.sh"
[ "$(uname -m)" = x86_64 ] || { echo "SKIP: x86-64 programs run natively only"; exit 77; }
for tool in as ld gcc gcov valgrind addr2line genhtml xmllint; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
work=$(mktemp -d)
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir -p trace
cp -r "$root/trace/." trace/
fixtures=$here/fixtures
cp "$fixtures"/*.s "$fixtures"/*.c .

# trace FILE FORM: FILE traced before every instruction line with line markers, in the kit's
# step or count form, on standard output.
trace() {
    local file=$1 form=$2 kit=(--prelude '.include "trace/x86_64/count.s"')
    [ "$form" = step ] &&
        kit=(--prelude '.include "trace/x86_64/macro.s"' -1 .include -2 trace/x86_64/step.s -q)
    local markers=(--line-markers "$file")
    # gcc -S output carries .loc lines of its own.
    [[ $file == *.c.s ]] && markers=()
    "$tlac" --before --labels "${markers[@]}" "${kit[@]}" <"$file"
}

# callgrind_lines PROGRAM: "FILE:LINE COUNT" for every line that PROGRAM ran, from callgrind's
# count of each instruction executed, mapped to lines with addr2line.
callgrind_lines() {
    valgrind --tool=callgrind --dump-instr=yes --callgrind-out-file=cg.out "./$1" >/dev/null 2>&1
    perl -ne 'if ($skip) { $skip = 0; next } if (/^calls=/) { $skip = 1; next }
        if (/^(0x[0-9a-f]+|[+-]\d+|\*) .* (\d+)$/) {
            my ($at, $cost) = ($1, $2);
            if ($at =~ /^0x/) { $address = hex $at } elsif ($at ne "*") { $address += $at }
            $count{$address} += $cost }
        END { printf "0x%x %d\n", $_, $count{$_} for sort { $a <=> $b } keys %count }' cg.out >cg.addresses
    cut -d' ' -f1 cg.addresses | addr2line -e "$1" | paste -d' ' - <(cut -d' ' -f2 cg.addresses) |
        awk '$1 !~ /^\?/ { sub(/.*\//, "", $1); sum[$1] += $2 } END { for (l in sum) print l, sum[l] }' |
        sort
}

# lcov_lines FILE: "FILE:LINE COUNT" for every line with code that FILE says ran.
lcov_lines() {
    awk -F'[:,]' '/^SF:/ { file = $2; sub(/.*\//, "", file) }
        /^DA:/ && $3 > 0 { print file ":" $2, $3 }' "$1" | sort
}

# The runtime and the hand-written program, traced in both forms and plain.
gcc -c -O2 -fPIC -ffreestanding -fno-builtin -fno-stack-protector \
    -fno-tree-loop-distribute-patterns -o runtime.o trace/count_runtime.c || exit 1
trace loop.s count >loop.count.s && as -g -o loop.count.o loop.count.s &&
    ld --build-id -o loop.count loop.count.o runtime.o || { fail "build loop.count"; exit 1; }
trace loop.s step >loop.step.s && as -g -o loop.step.o loop.step.s &&
    ld -o loop.step loop.step.o || { fail "build loop.step"; exit 1; }
as -g -o loop.o loop.s && ld -o loop loop.o || exit 1
TLAC_COUNTS=loop.counts ./loop.count
./loop.step 2>loop.steps
# callgrind leaves out the block that ends in the exit system call: it ran once.
{ callgrind_lines loop && printf 'loop.s:%s 1\n' 18 19 20; } | sort >expected.loop

## Counts and steps of hand-written assembly: exactly callgrind's counts, every line.
for data in loop.counts loop.steps; do
    program=loop.${data#loop.}
    program=${program%s}
    rm -f out.info
    "$report" --lcov out.info "$program" "$data" >summary.txt 2>err.txt
    check "$data: status 0" [ $? -eq 0 ]
    check "$data: nothing on standard error" is_empty err.txt
    lcov_lines out.info >got.loop
    check "$data: the counts of callgrind" diff expected.loop got.loop
    # Lines never run: the branch to never: and the function never called.
    for line in 22 23 37; do
        check "$data: line $line has code and ran 0 times" grep -qx "DA:$line,0" out.info
    done
    check "$data: work is called 6 times" grep -qx 'FNDA:6,work' out.info
    check "$data: unused is never called" grep -qx 'FNDA:0,unused' out.info
    check "$data: the summary names the file" grep -qE '^ +21 +18 +85\.7%  loop\.s$' summary.txt
done
check "the counts merge by adding" sh -c "'$report' --lcov twice.info loop.count loop.counts loop.counts >/dev/null &&
    grep -qx 'DA:9,12' twice.info && grep -qx 'FNDA:12,work' twice.info"

## The viewers.
"$report" --lcov loop.info --cobertura loop.xml --annotate ann loop.count loop.counts >/dev/null
genhtml --branch-coverage -o html loop.info >genhtml.log 2>&1
check "genhtml renders the tracefile" [ $? -eq 0 ]
check "genhtml warns of nothing" sh -c "! grep -iE 'warning|error' genhtml.log"
page=$(find html -name 'loop.s.gcov.html')
check "genhtml shows line 9 run 6 times" grep -qE 'lineCov">[[:space:]]+6 :[[:space:]]+call[[:space:]]+work' "$page"
check "genhtml shows line 22 never run" grep -qE 'lineNoCov">[[:space:]]+0 :[[:space:]]+call[[:space:]]+unused' "$page"
# Cobertura's document type from a catalog, not from the network.
printf '<?xml version="1.0"?>\n<catalog xmlns="urn:oasis:names:tc:entity:xmlns:xml:catalog">\n<system systemId="http://cobertura.sourceforge.net/xml/coverage-04.dtd" uri="file://%s/coverage-04.dtd"/>\n</catalog>\n' "$here" >catalog.xml
check "Cobertura XML is well formed" xmllint --noout --nonet loop.xml
check "Cobertura XML is valid against coverage-04" env XML_CATALOG_FILES=catalog.xml xmllint --noout --nonet --valid loop.xml
check "Cobertura: line 30 ran 18 times" grep -q '<line number="30" hits="18" branch="false"/>' loop.xml
check "the gcov text of loop.s" diff "$here/expected/loop.s.gcov" <(sed "s|Source:.*|Source:loop.s|" ann/loop.s.gcov)

## Branches from a step trace, through genhtml and xmllint.
"$report" --lcov steps.info --cobertura steps.xml loop.step loop.steps >/dev/null
check "the step trace's branches" diff <(grep '^BRDA:' steps.info) \
    <(printf 'BRDA:%s\n' 11,0,0,3 11,0,1,3 15,0,0,5 15,0,1,1 17,0,0,0 17,0,1,1 31,0,0,12 31,0,1,6)
genhtml --branch-coverage -o html-branches steps.info >genhtml-branches.log 2>&1
check "genhtml renders the branches" [ $? -eq 0 ]
check "genhtml warns of nothing on branches" sh -c "! grep -iE 'warning|error' genhtml-branches.log"
check "genhtml counts the branches" grep -q 'branches...: 87.5% (7 of 8 branches)' genhtml-branches.log
check "Cobertura XML with branches is valid" env XML_CATALOG_FILES=catalog.xml xmllint --noout --nonet --valid steps.xml
check "Cobertura: line 17's branch half covered" grep -q '<line number="17" hits="1" branch="true" condition-coverage="50% (1/2)">' steps.xml

# gcovr reads the gcov text, as gcov's own.
if command -v gcovr >/dev/null; then
    (cd ann && gcovr -g -k -r .. . >../gcovr.txt 2>&1)
    check "gcovr reads the gcov text" grep -qE '^loop\.s +21 +18 +85%' gcovr.txt
else
    echo "note: gcovr is missing, the gcov text not read by it"
fi

## --trace: each step as FILE:LINE: text, then an empty line, then the summary.
"$report" --trace loop.step loop.steps >trace.txt
check "--trace: one line per step" [ "$(sed '/^$/,$d' trace.txt | wc -l)" -eq "$(wc -l <loop.steps)" ]
check "--trace: the first steps" diff <(head -n 4 trace.txt) <(printf 'loop.s:6: \tmov\t$6, %%ebx\nloop.s:7: \txor\t%%r12d, %%r12d\nloop.s:9: \tcall\twork\nloop.s:27: \tmov\t$3, %%ecx\n')
check "--trace: the summary after an empty line" sh -c "sed '1,/^\$/d' trace.txt | head -n 1 | grep -q 'lines *run *cover'"

## C and assembly in one report, against gcov: -O0 all lines, -O2 the set of lines run.
for opt in O0 O2; do
    gcc -g -$opt -S -o mixed.c.s mixed.c && trace mixed.c.s count >mixed.traced.s &&
        trace mixed_x86_64.s count >mixed_asm.traced.s &&
        gcc -g -o mixed.$opt mixed.traced.s mixed_asm.traced.s runtime.o ||
        { fail "$opt: build the traced C and assembly"; continue; }
    TLAC_COUNTS=mixed.$opt.counts ./mixed.$opt
    check "$opt: the traced program succeeds" [ $? -eq 0 ]
    "$report" --lcov mixed.$opt.info mixed.$opt mixed.$opt.counts >/dev/null
    check "$opt: status 0" [ $? -eq 0 ]
    check "$opt: one report holds both" sh -c "grep -qx 'SF:$work/mixed.c' mixed.$opt.info && grep -qx 'SF:$work/mixed_x86_64.s' mixed.$opt.info"
    check "$opt: the assembly's loop ran twice" grep -qx 'DA:9,2' mixed.$opt.info
    rm -f ./*.gcda ./*.gcno
    gcc --coverage -$opt -c -o mixed.o mixed.c && gcc --coverage -o mixed.gcov mixed.o mixed_x86_64.s &&
        ./mixed.gcov && gcov -t mixed.c >gcov.txt 2>/dev/null &&
        gcov -t -b -c mixed.c >gcov.b.txt 2>/dev/null || fail "$opt: gcov"
    awk -F: '$1 ~ /[0-9]/ { gsub(/ /, "", $1); gsub(/ /, "", $2); print $2, $1 }' gcov.txt |
        sed 's/\*$//' | sort -n >gcov.lines
    awk -F'[:,]' '/^SF:/ { c = ($2 ~ /mixed\.c$/) } c && /^DA:/ && $3 > 0 { print $2, $3 }' \
        mixed.$opt.info | sort -n >ours.lines
    if [ "$opt" = O0 ]; then
        # Branches: per line, the counts of each two-way branch's outcomes, as gcov -b gives
        # them (its order is the compiler's true edge first; ours taken first, as sorted here).
        awk '/^ *[0-9#-]+\*?: *[0-9]+:/ { split($0, f, ":"); line = f[2] + 0 }
            /^branch/ { n[line]++; c[line, n[line]] = ($4 == "never" ? 0 : $4) }
            END { for (l in n) for (i = 1; i < n[l]; i += 2) { a = c[l, i]; b = c[l, i + 1]
                print l, (a < b ? a " " b : b " " a) } }' gcov.b.txt | sed 's/  */ /g' | sort >gcov.branches
        awk -F'[:,]' '/^SF:/ { c = ($2 ~ /mixed\.c$/) } c && /^BRDA:/ { k = $2 "," $3
                v[k, $4] = $5; seen[k] = $2 }
            END { for (k in seen) { a = v[k, 0]; b = v[k, 1]; print seen[k], (a + 0 < b + 0 ? a " " b : b " " a) } }' \
            mixed.$opt.info | sort >ours.branches
        check "O0: gcov's branches has some" [ -s gcov.branches ]
        check "O0: the branches of gcov -b" diff gcov.branches ours.branches
        check "O0: every count as gcov's" [ -z "$(gcov_differs <(sed 's/^\([0-9]*\) /DA:\1,/' gcov.lines) \
            <(sed 's/^\([0-9]*\) /DA:\1,/' ours.lines) mixed.c | tee -a differences)" ]
    else
        # Lines that the compiler folded into others have code here but none for gcov.
        check "O2: every line that gcov ran, run" \
            [ -z "$(awk 'NR == FNR { run[$1]; next } !($1 in run)' ours.lines gcov.lines)" ]
        check "O2: the loop body's lines as gcov counts them" \
            diff <(grep -E '^(7|8|10|11) ' gcov.lines) <(grep -E '^(7|8|10|11) ' ours.lines)
    fi
done

## A PIE's step trace: the load bias worked out, or given, and the lines as for the counts.
gcc -g -O0 -S -o mixed.c.s mixed.c && trace mixed.c.s step >mixed.step.s &&
    trace mixed_x86_64.s step >mixed_asm.step.s &&
    gcc -g -pie -fPIE -o mixed.pie mixed.step.s mixed_asm.step.s || fail "build the PIE"
setarch -R ./mixed.pie 2>pie.steps
check "the PIE's steps are run-time addresses" grep -q '^step 0x5555' pie.steps
"$report" --lcov pie.auto.info mixed.pie pie.steps >pie.summary
check "PIE: the load bias worked out" grep -q 'load bias 0x555555554000' pie.summary
"$report" --lcov pie.given.info --load-address 0x555555554000 mixed.pie pie.steps >/dev/null
check "PIE: --load-address gives the same" cmp pie.auto.info pie.given.info
check "PIE: the counts of the counts file" diff <(grep -v '^\(FN\|BR\)' mixed.O0.info) <(grep -v '^\(FN\|BR\)' pie.auto.info)

printf 'step 0x10\nstep 0x7fff00000010\n' >pie.far.steps
"$report" mixed.pie pie.far.steps >pie.far.summary 2>pie.far.err
check "PIE: steps that no bias fits: status 0" [ $? -eq 0 ]
check "PIE: steps that no bias fits: said" grep -q 'pie.far.steps: its steps fall into .* at no load address' pie.far.err
check "PIE: steps that no bias fits: on no line" grep -q '^no line: 2 addresses, 2 counts or steps' pie.far.summary

# A PIE whose traced part is small beside untraced code with line information: the steps
# fit that code at many biases by place alone, at one by what they point at (trace points).
{
    echo 'int count_down(int);'
    echo 'volatile int sink;'
    for i in $(seq 0 1499); do
        echo "void filler$i(int x) { sink = x + $i; if (x > $i) sink = x * 3; }"
    done
    printf 'int main(void)\n{\n    return count_down(5);\n}\n'
} >pie_main.c
printf '\t.text\n\t.globl\tcount_down\ncount_down:\n\tmov\t%%edi, %%eax\n1:\tdec\t%%eax\n\tjnz\t1b\n\tret\n\t.section .note.GNU-stack,"",@progbits\n' >pie_loop.s
trace pie_loop.s step >pie_loop.step.s && gcc -g -O0 -pie -fPIE -o small.pie pie_main.c pie_loop.step.s ||
    fail "build the small PIE"
setarch -R ./small.pie 2>small.steps
"$report" --lcov small.auto.info small.pie small.steps >small.summary
check "small PIE: the load bias worked out" grep -q 'load bias 0x555555554000' small.summary
check "small PIE: the loop's lines" diff <(grep '^DA:' small.auto.info) <(printf 'DA:%s\n' 4,1 5,5 6,5 7,1)
"$report" --lcov small.given.info --load-address 0x555555554000 small.pie small.steps >/dev/null
check "small PIE: --load-address gives the same" cmp small.auto.info small.given.info
# One step alone fits the untraced code's bytes as well as the trace point's: refused.
head -n 1 small.steps >small.one.steps
"$report" --lcov small.one.info small.pie small.one.steps >/dev/null 2>small.one.err
check "small PIE, one step: status 2" [ $? -eq 2 ]
check "small PIE, one step: the refusal names --load-address" \
    grep -qx 'tlac-report: small.one.steps: its steps fit .*small.pie.s code at several load addresses: give the one it ran at with --load-address' small.one.err
check "small PIE, one step: no output" [ ! -e small.one.info ]

## The line table read whole: a row after a section's last instruction (gcc's location
## views, here after the tail call `jmp ext`) opens no code that swallows another file; a
## relative path resolves against DW_AT_comp_dir; -gsplit-dwarf gives the same lines.
mkdir -p lt/src lt/build
printf 'extern int ext(int);\nint f(int x)\n{\n    return x * 7;\n}\nint main(int argc, char **argv)\n{\n    return ext(argc + f(argc));\n}\n' >lt/src/a.c
printf '__attribute__((noinline)) int ext(int x)\n{\n    return x == 9;\n}\n' >lt/src/b.c
for split in "" -gsplit-dwarf; do
    (cd lt/build && for f in b a; do
        gcc -g $split -O2 -S -o $f$split.s ../src/$f.c && cp $f$split.s $f$split.c.s &&
            trace $f$split.c.s count >$f$split.t.s &&
            gcc -g $split -Wa,-I,"$work" -c -o $f$split.o $f$split.t.s || exit 1
    done && gcc -o p$split b$split.o a$split.o "$work/runtime.o") || fail "build the line-table case $split"
    (cd lt/build && TLAC_COUNTS=p$split.counts ./p$split)
    "$report" --lcov lt$split.info lt/build/p$split lt/build/p$split.counts >lt$split.summary
    check "line table $split: b.c is in the report" grep -qx "SF:$work/lt/src/b.c" lt$split.info
    check "line table $split: ext ran once" grep -qx 'DA:3,1' <(sed -n '/b\.c$/,/end_of_record/p' lt$split.info)
    check "line table $split: nothing left out" sh -c "! grep -q 'left out' lt$split.summary"
done
check "-gsplit-dwarf: the same lines and counts" cmp lt.info lt-gsplit-dwarf.info

## Bad input: a message, status 2, and no output at all.
# The counts file of another build of the program (another build ID).
sed 's/mov\t$6, %ebx/mov\t$5, %ebx/' loop.s >other.s && trace other.s count >other.count.s &&
    as -g -o other.o other.count.s && ld --build-id -o other other.o runtime.o
head -c 100 loop.counts >truncated.counts
head -c 4 loop.counts >magic.counts
{ head -c 8 loop.counts; printf '\x07\x00\x00\x00'; tail -c +13 loop.counts; } >badheader.counts
{ cat loop.counts; printf 'x'; } >long.counts
# A TLACCNT1 block of loop.count's build ID (20 bytes, header 56), a byte of its padding set.
echo '0x401000 1' | "$make_counts" v1.counts 62 "$(readelf -n loop.count | awk '/Build ID/ { print $3 }')" 0
{ head -c 52 v1.counts; printf '\x01'; tail -c +54 v1.counts; } >padding.counts
printf 'step 0x401000\nstep 0x40100g\n' >bad.steps
printf 'step 0x401000\n\nstep 0x401000\n' >empty-line.steps
printf 'hello\n' >text.steps
# More distinct addresses outside the program's code than a report keeps.
awk 'BEGIN { for (i = 0; i <= 65536; i++) printf "step 0x%x\n", 268435456 + 16 * i }' >far.steps
gcc -O0 -c -o noline.o loop.s && ld -o noline noline.o
"$make_counts" arm.counts 183 "$(readelf -n loop.count | awk '/Build ID/ { print $3 }')" 0 </dev/null
mkdir unreadable.counts
cases=(
    "build-ID mismatch|build-ID mismatch|other loop.counts"
    "a truncated counts file|truncated counts file|loop.count truncated.counts"
    "a counts file cut in its magic|truncated counts file|loop.count magic.counts"
    "a header size not a multiple of 8|corrupt counts file|loop.count badheader.counts"
    "a counts file too long|corrupt counts file|loop.count long.counts"
    "a byte after the build ID|corrupt counts file|loop.count padding.counts"
    "a counts file of another machine|written for ELF machine 183|loop.count arm.counts"
    "a step line that does not parse|bad.steps:2: not a step line|loop.step bad.steps"
    "an empty line in a step trace|empty-line.steps:2: not a step line|loop.step empty-line.steps"
    "a text file|text.steps:1: not a step line|loop.step text.steps"
    "steps of another program|far.steps: more than 65536 distinct step addresses outside loop.step's code|loop.step far.steps"
    "no line information|assemble with -g|noline loop.steps"
    "a missing program|missing: No such file|missing loop.steps"
    "a missing data file|nothing.counts: No such file|loop.count nothing.counts"
    "a folder of no data|unreadable.counts: no ELF file or counts file in this folder|loop.count unreadable.counts"
    "not an ELF file|loop.s: not a valid ELF file|loop.s loop.counts"
    "a folder of no program|trace: no ELF file or counts file in this folder|trace loop.counts"
)
for case in "${cases[@]}"; do
    IFS='|' read -r name message arguments <<<"$case"
    rm -rf out && mkdir out
    # shellcheck disable=SC2086
    "$report" --lcov out/a.info --cobertura out/a.xml --annotate out/ann $arguments >out.txt 2>err.txt
    status=$?
    check "$name: status 2 (got $status)" [ "$status" -eq 2 ]
    check "$name: says '$message'" grep -q "^tlac-report: .*$message" err.txt
    check "$name: one line on standard error" [ "$(wc -l <err.txt)" -eq 1 ]
    check "$name: no output left" [ -z "$(ls -A out)" ]
done
check "a build-ID mismatch names both builds" grep -qE 'the build [0-9a-f]{40}, .* the build [0-9a-f]{40}' \
    <("$report" other loop.counts 2>&1)
# An output that cannot be written: no other output is left either.
rm -rf out && mkdir out
"$report" --lcov out/a.info --cobertura /nonexistent/a.xml loop.count loop.counts >/dev/null 2>err.txt
check "an unwritable output: status 2" [ $? -eq 2 ]
check "an unwritable output: no other output" [ -z "$(ls -A out)" ]
check "an unwritable output: says which" grep -q '^tlac-report: /nonexistent/a.xml: ' err.txt
# A source that cannot be read: the other files are written, and it is named.
cp loop.s gone.s && trace gone.s count >gone.count.s && as -g -o gone.o gone.count.s &&
    ld --build-id -o gone gone.o runtime.o && TLAC_COUNTS=gone.counts ./gone && rm gone.s
rm -rf ann2
"$report" --annotate ann2 --lcov gone.info gone gone.counts >/dev/null 2>err.txt
check "an unreadable source: status 0" [ $? -eq 0 ]
check "an unreadable source: named" grep -q "^tlac-report: $work/gone.s: No such file or directory" err.txt
check "an unreadable source: no .gcov, lcov still" sh -c "[ ! -e ann2/gone.s.gcov ] && grep -q '^DA:9,6' gone.info"

## The command line: a usage message and status 1.
for arguments in "" "--lcov" "--nonsense loop.count" "--trace=yes loop.count" "--load-address x loop.count"; do
    # shellcheck disable=SC2086
    "$report" $arguments >out.txt 2>err.txt </dev/null
    status=$?
    check "'$arguments': status 1" [ "$status" -eq 1 ]
    check "'$arguments': a usage message" grep -q '^Usage: tlac-report \[OPTIONS\] PROGRAM \[DATA...\]' err.txt
    check "'$arguments': nothing on standard output" is_empty out.txt
done
check "--help" sh -c "'$report' --help | grep -q -- '--annotate DIR'"
check "--version" [ "$("$report" --version)" = "tlac-report $(sed -n 's/^project(tlac VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")" ]
"$report" --lcov stdin.info loop.count <loop.counts >/dev/null
check "standard input is the data by default" cmp stdin.info loop.info

echo "tlac-report: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
