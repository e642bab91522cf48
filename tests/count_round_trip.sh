#!/usr/bin/env bash
# The count and hit kits of one architecture against its step kit. Each program,
# tests/trace/ARCH/prog.s and tests/trace/ARCH/count-*.s, is traced three ways with --before
# --labels --line-markers (the step form, the count form and the hit form), assembled with -g,
# linked (with trace/count_runtime.c for the count and hit forms: with ld, or through gcc for
# a program that defines main) and run. Checks:
#   - each traced program writes what the untraced one writes and exits with its status;
#   - every trace point's address names, through addr2line, the original file and an
#     instruction line of it;
#   - the count of every line (the counts file's records, added up per line) equals the
#     number of steps that the step form takes on that line;
#   - the hit form marks exactly the lines with a nonzero count, with 1.
# The step form is linked without PIE and the others as the compiler links by default (PIE
# on Debian), so the counts file's load bias is exercised too.
# Exits 77 (skipped) where the architecture's tools, the kit's count.s, the runtime or tlac's
# --before and --line-markers are missing; without the kit's hit.s, the hit form is left out.
# Usage: count_round_trip.sh ARCH TLAC COUNTS_TEXT
set -u
if [ $# -ne 3 ]; then
    echo "usage: count_round_trip.sh arm|aarch64|riscv64|x86_64 TLAC COUNTS_TEXT" >&2
    exit 2
fi
arch=$1
root=$(cd "$(dirname "$0")/.." && pwd)
cases=$root/tests/trace/$arch

run=()
extra=()
runtime_flags=()
case $arch in
arm)
    prefix=arm-linux-gnueabihf- comment=@ extra=(--it-blocks) machine=40
    run=(qemu-arm -L /usr/arm-linux-gnueabihf)
    ;;
aarch64)
    prefix=aarch64-linux-gnu- comment=/ machine=183 run=(qemu-aarch64 -L /usr/aarch64-linux-gnu)
    ;;
riscv64)
    # No linker relaxation in the runtime: it would reach its data through gp, which a
    # program without the C library need not set.
    prefix=riscv64-linux-gnu- comment='#' machine=243 run=(qemu-riscv64 -L /usr/riscv64-linux-gnu)
    runtime_flags=(-mno-relax)
    ;;
x86_64)
    prefix='' comment='#' machine=62
    [ "$(uname -m)" = x86_64 ] || { echo "SKIP: x86-64 programs run natively only"; exit 77; }
    ;;
*)
    echo "usage: count_round_trip.sh arm|aarch64|riscv64|x86_64 TLAC COUNTS_TEXT" >&2
    exit 2
    ;;
esac
as=${prefix}as ld=${prefix}ld gcc=${prefix}gcc addr2line=${prefix}addr2line
for tool in "$as" "$ld" "$gcc" "$addr2line" "${run[@]:0:1}"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
for file in "trace/$arch/count.s" trace/count_runtime.c; do
    [ -e "$root/$file" ] || { echo "SKIP: $file is missing"; exit 77; }
done
[ -x "$3" ] || { echo "SKIP: $3 is missing"; exit 77; }
tlac=$(realpath "$2")
counts_text=$(realpath "$3")
if ! printf '\tnop\n' | "$tlac" --before --line-markers x.s >/dev/null 2>&1; then
    echo "SKIP: tlac has no --before and --line-markers"
    exit 77
fi

forms=(step count hit)
with_hit=true
if [ ! -e "$root/trace/$arch/hit.s" ]; then
    echo "trace/$arch/hit.s is missing: the hit form is not checked"
    forms=(step count) with_hit=false
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
cp -r "$root/trace" trace # the kit, where the prelude names it
ulimit -c 0               # the abort and signal cases dump no core
# Failures go to standard error and are marked in a file, since some checks run in the
# subshells of pipelines.
fail() {
    echo "FAIL: $arch: $*" >&2
    : >"$work/failed"
}

if ! "$gcc" -c -O2 -fPIC -ffreestanding -fno-builtin -fno-stack-protector \
    -fno-tree-loop-distribute-patterns "${runtime_flags[@]}" \
    -o count_runtime.o trace/count_runtime.c 2>runtime.log; then
    fail "trace/count_runtime.c does not compile: $(head -n 5 runtime.log)"
    exit 1
fi

# trace FORM SOURCE OUTPUT: the program traced in FORM (step, count or hit), its lines named
# after SOURCE.
trace() {
    local prelude=$1
    [ "$1" = step ] && prelude=macro
    local include=()
    [ "$1" = step ] && include=(-1 .include -2 "trace/$arch/step.s" -q)
    local text=".include \"trace/$arch/$prelude.s\""
    # The ARM kit is told that the trace points come before their instructions, for the
    # tables it keeps (its count and hit forms refuse to assemble without it).
    [ "$arch" = arm ] && text=".set TLAC_BEFORE, 1; $text"
    "$tlac" -c "$comment" "${extra[@]}" --before --labels --line-markers "$2" \
        --prelude "$text" "${include[@]}" <"$2" >"$3"
}

# build FORM OBJECT OUTPUT: link OBJECT (with the runtime unless FORM is plain or step), with
# ld or, for a program with main, through gcc.
build() {
    local objects=("$2")
    [ "$1" = count ] || [ "$1" = hit ] && objects+=(count_runtime.o)
    if $with_libc; then
        local pie=()
        [ "$1" = step ] && pie=(-no-pie)
        "$gcc" "${pie[@]}" -pthread -o "$3" "${objects[@]}"
    else
        "$ld" -o "$3" "${objects[@]}"
    fi
}

# execute PROGRAM COUNTS: runs it with TLAC_COUNTS set, its output in PROGRAM.out and .err,
# its status in PROGRAM.status. A hang is a failure too. The shell's own word on a program
# killed by a signal goes nowhere.
execute() {
    {
        TLAC_COUNTS=$PWD/$2.%p.counts timeout 60 "${run[@]}" "./$1" </dev/null >"$1.out" 2>"$1.err"
        echo $? >"$1.status"
    } 2>/dev/null
}

# lines PROGRAM: reads "ADDRESS COUNT" lines and prints "FILE:LINE COUNT" per line of the
# source, the counts of its addresses added up, sorted. Checks that every address names the
# source file and an instruction line of it.
lines() {
    local addresses
    addresses=$(mktemp -p .)
    cat >"$addresses.in"
    cut -d' ' -f1 "$addresses.in" | "$addr2line" -e "$1" | sed 's/ (discriminator [0-9]*)$//' >"$addresses"
    paste -d' ' "$addresses" <(cut -d' ' -f2 "$addresses.in") |
        awk -v src="$program" -v comment="$comment" -v name="$name $1" -v failed="$work/failed" '
            BEGIN { while ((getline text < src) > 0) source[++n] = text }
            {
                file = ""
                if (match($1, /:[0-9]+$/)) {
                    file = substr($1, 1, RSTART - 1)
                    line = substr($1, RSTART + 1) + 0
                }
                if (file != src || !(line in source)) {
                    print "FAIL: " name ": a trace point names " $1 ", not a line of " src >"/dev/stderr"
                    bad = 1
                    next
                }
                text = source[line]
                sub(/^([A-Za-z0-9_.$]+:[ \t]*)+/, "", text)
                sub(/^[ \t]+/, "", text)
                if (text == "" || substr(text, 1, 1) == comment || substr(text, 1, 1) == ".") {
                    print "FAIL: " name ": a trace point names line " line ", which holds no instruction: " source[line] >"/dev/stderr"
                    bad = 1
                }
                sum[line] += $2
            }
            END {
                for (l in sum) printf "%s %d\n", l, sum[l]
                if (bad) printf "" >failed
            }' | sort -n
    rm -f "$addresses" "$addresses.in"
}

# records PROGRAM.COUNTS: the "ADDRESS COUNT" lines of every counts file that the runs of
# the program wrote (one a process).
records() {
    local file found=false
    for file in "$1".*.counts; do
        [ -e "$file" ] || continue
        found=true
        "$counts_text" "$file" >"$file.txt" || { fail "$counts_text $file failed"; continue; }
        grep -qx "machine $machine" "$file.txt" || fail "$file: not machine $machine"
        grep -E '^0x[0-9a-f]+ [0-9]+$' "$file.txt"
    done
    $found || fail "$1: no counts file"
}

same_run() { # NAME FORM
    [ "$(cat "$1-$2.status")" = "$(cat "$1.status")" ] ||
        fail "$1 $2: the traced program exits with $(cat "$1-$2.status"), the untraced one with $(cat "$1.status")"
    cmp -s "$1.out" "$1-$2.out" || fail "$1 $2: the traced program writes other output"
}

check() { # PROGRAM
    program=$1
    name=$(basename "$program" .s)
    with_libc=false
    grep -qE '^[[:space:]]*\.glob(a)?l[[:space:]]+main([[:space:]]|$)' "$program" && with_libc=true
    if ! { "$as" -o "$name.o" "$program" && build plain "$name.o" "$name"; } 2>plain.log; then
        fail "$name: the untraced program does not build: $(head -n 5 plain.log)"
        return
    fi
    execute "$name" "$name"
    local form
    for form in "${forms[@]}"; do
        trace "$form" "$program" "$name-$form.s" || { fail "$name $form: tlac failed"; return; }
        if ! { "$as" -g -o "$name-$form.o" "$name-$form.s" &&
            build "$form" "$name-$form.o" "$name-$form"; } 2>"$form.log"; then
            fail "$name $form: the traced program does not build: $(head -n 5 "$form.log")"
            return
        fi
        execute "$name-$form" "$name-$form"
        same_run "$name" "$form"
    done
    # The step form's standard error is the program's own with the step lines added.
    grep -vE '^step 0x[0-9a-f]+$' "$name-step.err" >"$name-step.rest"
    cmp -s "$name.err" "$name-step.rest" || fail "$name step: standard error holds other lines"
    for form in "${forms[@]:1}"; do
        cmp -s "$name.err" "$name-$form.err" || fail "$name $form: the traced program writes other errors"
    done

    sed -n 's/^step 0x\([0-9a-f]*\)$/0x\1 1/p' "$name-step.err" | lines "$name-step" >"$name.steps"
    records "$name-count" | lines "$name-count" >"$name.counts"
    grep -v ' 0$' "$name.counts" >"$name.counted"
    [ -s "$name.steps" ] || fail "$name step: the program took no step"
    if ! cmp -s "$name.steps" "$name.counted"; then
        fail "$name: the counts per line (>) are not the steps per line (<):" \
            "$(diff "$name.steps" "$name.counted" | grep '^[<>]' | head -n 6 | tr '\n' ' ')"
    fi
    echo "$arch $name: status $(cat "$name.status"), $(wc -l <"$name.counted") lines run," \
        "$(awk '{ n += $2 } END { print n + 0 }' "$name.counted") counts," \
        "$(awk '{ n += $2 } END { print n + 0 }' "$name.steps") steps"
    $with_hit || return
    # A line is marked however often it ran.
    records "$name-hit" | lines "$name-hit" >"$name.hits"
    local marked
    marked=$(awk '$2 != 0 { print $1 }' "$name.hits")
    if [ "$marked" != "$(cut -d' ' -f1 "$name.counted")" ]; then
        fail "$name: the hit form marks other lines than those counted"
    fi
    if records "$name-hit" | grep -qvE ' [01]$'; then
        fail "$name hit: a record holds more than its lowest byte set to 1"
    fi
}

for program in "$cases"/prog.s "$cases"/count-*.s; do
    [ -e "$program" ] && check "$program"
done

[ -e failed ] && exit 1
echo "$arch: the counts are the steps, line by line"
