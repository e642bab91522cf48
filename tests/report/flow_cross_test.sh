#!/usr/bin/env bash
# Derived counts on AArch64, RISC-V 64 and 32-bit ARM under qemu-user: the fixtures of
# flow_test.sh (loops, a jump table, early returns, goto, recursion, setjmp/longjmp, exit() in
# the middle, C++ exceptions) at -O0 and -O2, cross-built and traced as tlac-cc traces compiler
# output there (free-register trace points on the 64-bit ones; Thumb-2 with IT blocks kept
# whole on ARM, with gcc's if-conversion left on so that IT blocks end in branches, and flow.c
# in ARM state too), once with every block's trace point and once with --flow-records; on ARM
# also arm_exits.s, by hand: returns from IT blocks, cbz/cbnz, ARM-state returns through
# ldr pc, ldm, mov pc and bxeq, a literal pool, a tbb table. Each form behaves as the untraced
# program; the two give the same count to every block, record by record; one run with every
# block counted derives each left-out block's count from the counted ones and holds every sum;
# the records leave trace points out.
# The hit form with --flow-hits against every hit cell, record by record over two runs.
# Planted faults in the records (a count aliased to the wrong predecessor, a call taken to
# return) must show. tlac-cc writes the records there.
# Usage: flow_cross_test.sh TLAC TLAC_CC BLOCK_COUNTS
set -u
tlac=$(realpath "$1")
cc=$(realpath "$2")
blocks=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tests/checks.sh"
"$tlac" --version >/dev/null 2>&1 || { echo "SKIP: tlac does not run on this machine"; exit 77; }
work=$(mktemp -d)
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
cp -r "$root/trace" trace
cp "$here"/fixtures/flow/* .

# points PROGRAM: its trace points
points() { local size; size=$(readelf -S -W "$1" | awk '$2 == "tlac_counts" { print $6 }'); echo $((16#${size:-0} / 16)); }
# records TRACED.s: its records' lines with one address a field (ARM writes each as a word and a
# zero word).
records() { sed 's/^\t\.4byte\t\([^,]*\), 0, \([^,]*\), 0, \([^,]*\), 0$/\t.quad\t\1, \2, \3/' "$1"; }
# every_block TRACED.s: the same with a trace point at every block, the records unchanged.
every_block() {
    awk '/^\t\.byte\t/ && pending == 0 { split($0, b, /[\t ,]+/); if (b[3] != 7 && b[4] % 2 == 0) pending = 1 }
        { print }
        /^\t\.popsection/ && pending { print " DEBUG_CODE"; pending = 0 }' "$1"
}
differs() { ! cmp -s "$1" "$2"; }
checked=0
for arch in aarch64 riscv64 arm; do
    triple=$arch-linux-gnu
    [ "$arch" = arm ] && triple=arm-linux-gnueabihf
    command -v "$triple-gcc" >/dev/null && command -v "$triple-g++" >/dev/null &&
        command -v "qemu-$arch" >/dev/null ||
        { echo "note: $triple-gcc, $triple-g++ or qemu-$arch is missing: $arch not checked"; continue; }
    checked=$((checked + 1))
    export QEMU_LD_PREFIX=/usr/$triple
    # As tlac-cc traces there: the 64-bit ones take free registers; the ARM kit wants IT
    # blocks whole, trace points before their instructions, and no table of byte offsets
    # that trace points outgrow.
    comment=/ options=(--free-registers --psabi-registers) as_options=() cc_options=()
    [ "$arch" = riscv64 ] && comment='#'
    [ "$arch" = arm ] && comment=@ options=(--it-blocks) as_options=(-Wa,--defsym,TLAC_BEFORE=1) \
        cc_options=(-fno-jump-tables)
    "$triple-gcc" -c -O2 -fPIC -ffreestanding -fno-builtin -fno-stack-protector \
        -fno-tree-loop-distribute-patterns -o "runtime-$arch.o" trace/count_runtime.c || exit 1
    # trace COMPILER SOURCE LEVEL NAME OPTIONS...
    trace() {
        local compiler=$1 source=$2 level=$3 name=$4 marker=$4.s
        shift 4
        case $source in
        *.s) cp "$source" "$name.s" && marker=$source ;;
        *) "$compiler" -g "$level" "${cc_options[@]}" ${state:-} -S -o "$name.s" "$source" ;;
        esac &&
            "$tlac" -c "$comment" --labels --arch "$arch" --leaders --referenced-labels \
                "${options[@]}" --guard --line-markers "$marker" "$@" \
                --prelude ".include \"trace/$arch/${kit:-count}.s\"" <"$name.s" >"$name.traced.s" &&
            "$compiler" -g "${as_options[@]}" -c -o "$name.o" "$name.traced.s" &&
            "$compiler" -o "$name" "$name.o" "runtime-$arch.o" ${extra:-}
    }
    kept=0 all=0
    cases=("gcc flow.c" "gcc flow.c 7" "g++ throw.cpp")
    extra=
    if [ "$arch" = arm ]; then
        cases+=("gcc:-marm flow.c 7" "gcc arm_exits.s" "gcc arm_exits.s 7")
        "$triple-gcc" -c -o arm_exits_main.o arm_exits_main.c || fail "arm_exits_main.c: build"
    fi
    for case in "${cases[@]}"; do
        set -- $case
        # COMPILER:OPTION builds in another state (ARM's -marm).
        tool=${1%%:*} state=
        [ "$tool" = "$1" ] || state=${1#*:}
        compiler=$triple-$tool source=$2
        shift 2
        # A file of assembly is traced as it is (its level makes no difference), with its
        # main beside it.
        extra=
        [ "$source" = arm_exits.s ] && extra=arm_exits_main.o
        for level in -O0 -O2; do
            name="$arch-${source%.*}$state$level${1:-}"
            "$compiler" -g "$level" $state -o "$name.plain" "$source" $extra || fail "$name: untraced build"
            "qemu-$arch" "./$name.plain" "$@" >"$name.out"
            status=$?
            trace "$compiler" "$source" "$level" "$name.full" || fail "$name: every trace point"
            trace "$compiler" "$source" "$level" "$name.flow" --flow-records ||
                fail "$name: flow records"
            for form in full flow; do
                TLAC_COUNTS=$name.$form.counts "qemu-$arch" "./$name.$form" "$@" >"$name.$form.out"
                check "$name $form: the untraced program's status" [ $? -eq $status ]
                check "$name $form: the untraced program's output" cmp -s "$name.out" "$name.$form.out"
                "$blocks" "$name.$form" "$name.$form.counts" >"$name.$form.blocks" ||
                    fail "$name $form: block counts"
            done
            check "$name: every block's count the same, record by record" \
                diff "$name.full.blocks" "$name.flow.blocks"
            every_block "$name.flow.traced.s" >"$name.every.s" &&
                "$compiler" -g "${as_options[@]}" -c -o "$name.every.o" "$name.every.s" &&
                "$compiler" -o "$name.every" "$name.every.o" "runtime-$arch.o" $extra ||
                fail "$name: every block counted"
            TLAC_COUNTS=$name.every.counts "qemu-$arch" "./$name.every" "$@" >/dev/null
            check "$name: in one run, every derived count its own block's and every sum holds" \
                "$blocks" --check "$name.every" "$name.every.counts"
            check "$name: a record for every block" \
                [ "$(wc -l <"$name.full.blocks")" -eq "$(points "$name.full")" ]
            full=$(points "$name.full") flow=$(points "$name.flow")
            check "$name: trace points left out ($flow of $full kept)" [ "$flow" -lt "$full" ]
            kept=$((kept + flow)) all=$((all + full))
            # The hit form by hand (--flow-hits): a block goes without a hit cell only where
            # another's runs with it; two runs, added up.
            kit=hit trace "$compiler" "$source" "$level" "$name.hfull" || fail "$name: hit form"
            kit=hit trace "$compiler" "$source" "$level" "$name.hflow" --flow-hits ||
                fail "$name: hit form, flow records"
            for form in hfull hflow; do
                for run in 1 2; do
                    TLAC_COUNTS=$name.$form.counts "qemu-$arch" "./$name.$form" "$@" >/dev/null
                    check "$name $form: the untraced program's status" [ $? -eq $status ]
                done
                "$blocks" "$name.$form" "$name.$form.counts" >"$name.$form.blocks" ||
                    fail "$name $form: block hits"
            done
            check "$name: every block's hits the same, record by record" \
                diff "$name.hfull.blocks" "$name.hflow.blocks"
            hfull=$(points "$name.hfull") hflow=$(points "$name.hflow")
            check "$name: no hit cell more ($hflow of $hfull kept)" [ "$hflow" -le "$hfull" ]
        done
    done
    echo "$arch: trace points kept: $kept of $all"
    extra=

    # Planted faults, as in flow_test.sh.
    base=$arch-flow-O07
    plant() { # NAME SED-SCRIPT
        sed "$2" "$base.flow.traced.s" >"planted-$arch-$1.s" &&
            "$triple-gcc" -g "${as_options[@]}" -c -o "planted-$arch-$1.o" "planted-$arch-$1.s" &&
            "$triple-gcc" -o "planted-$arch-$1" "planted-$arch-$1.o" "runtime-$arch.o" ||
            { fail "$arch planted $1: build"; return; }
        TLAC_COUNTS=planted-$arch-$1.counts "qemu-$arch" "./planted-$arch-$1" 7 >/dev/null
        if "$blocks" "planted-$arch-$1" "planted-$arch-$1.counts" >"planted-$arch-$1.blocks" 2>/dev/null; then
            check "$arch planted $1: caught" differs "planted-$arch-$1.blocks" "$base.full.blocks"
        else
            pass # refused
        fi
    }
    address=.quad zero=
    [ "$arch" = arm ] && address=.4byte zero=' 0,'
    pair=$(records "$base.flow.traced.s" | awk '/^\t\.quad\t/ { split($0, q, /[\t ,]+/); start = q[3]; fall = q[4] }
        /^\t\.byte\t/ { split($0, b, /[\t ,]+/); kind[start] = b[3]; flags[start] = b[4];
            if (b[3] != 7) { falls[start] = fall; order[++n] = start } }
        END { for (i = 1; i <= n; i++) { s = order[i]; f = falls[s]
            if ((kind[s] == 0 || kind[s] == 2) && f in flags && flags[f] % 2 == 0 && kind[f] != 7) {
                print s, f; exit } } }')
    from=${pair% *} derived=${pair#* }
    if [ -n "$pair" ]; then
        plant alias "s/^\(\t\\$address\t$from,$zero \)$derived,/\1.Ltlac_block0,/"
        check "$arch planted alias: the record was changed" differs "planted-$arch-alias.s" "$base.flow.traced.s"
    else
        fail "$arch planted alias: no derived block entered by a fall-through"
    fi
    # The call of leave() (exit) in main: its record made a fall-through, the block after it
    # closed.
    call=$(awk '/^\.Ltlac_block[0-9]+:$/ { label = substr($1, 1, length($1) - 1) }
        /^\t\.set\t\.Ltlac_block[0-9]+, \.$/ { label = substr($2, 1, length($2) - 1) }
        /^\t(bl|call)\tleave/ { print label; exit }' "$base.flow.traced.s")
    after=$(records "$base.flow.traced.s" |
        awk -v call="$call" '/^\t\.quad\t/ { split($0, q, /[\t ,]+/); if (q[3] == call) print q[4] }' | head -1)
    if [ -n "$call" ] && [ -n "$after" ] && [ "$after" != 0 ]; then
        plant calls "/^\t\\$address\t$call, /{n;s/^\t\.byte\t5, \([0-9]*\),/\t.byte\t0, 7,/}
            /^\t\\$address\t$after, /{n;s/^\t\.byte\t\([0-9]*\), [0-9]*,/\t.byte\t\1, 2,/}"
        check "$arch planted calls: the record was changed" differs "planted-$arch-calls.s" "$base.flow.traced.s"
    else
        fail "$arch planted calls: no call of leave"
    fi

    # tlac-cc writes the records there, and they give the counts of every trace point.
    "$cc" --count "$triple-gcc" -g -O2 -o "cc-$arch.flow" flow.c || fail "$arch: tlac-cc"
    check "$arch tlac-cc: .debug_tlac_flow" sh -c "readelf -S -W cc-$arch.flow | grep -q debug_tlac_flow"
    TLAC_COUNTS=cc-$arch.counts "qemu-$arch" "./cc-$arch.flow" 7 >/dev/null
    "$blocks" "cc-$arch.flow" "cc-$arch.counts" >"cc-$arch.blocks" || fail "$arch tlac-cc: block counts"
    reference=$arch-flow-O27.full.blocks
    if [ "$arch" = arm ]; then
        # tlac-cc turns gcc's if-conversion off there: every trace point of that code.
        reference=cc-$arch.full.blocks
        cc_options+=(-fno-if-conversion -fno-if-conversion2)
        trace "$triple-gcc" flow.c -O2 "cc-$arch.full" &&
            TLAC_COUNTS=cc-$arch.full.counts "qemu-$arch" "./cc-$arch.full" 7 >/dev/null
        "$blocks" "cc-$arch.full" "cc-$arch.full.counts" >"$reference" || fail "$arch: every trace point, tlac-cc's options"
    fi
    check "$arch tlac-cc: the counts of every trace point" diff "$reference" "cc-$arch.blocks"
done
[ "$checked" -gt 0 ] || { echo "SKIP: no cross compiler with qemu-user"; exit 77; }
echo "flow_cross: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
