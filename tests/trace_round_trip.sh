#!/usr/bin/env bash
# Traces a test program with the trace kit of one architecture and runs it: the traced program
# must write what the untraced one writes and exit with the same status, and its standard error
# must hold exactly the number of steps worked out by hand (tests/trace/ARCH/steps, and
# steps-NAME for any further prog-NAME.s). Every
# tests/trace/ARCH/asm-*.s must assemble traced wherever it assembles untraced.
# Forms: the two-file form (macro.s given to as ahead of the program), the one-file form with
# --labels and --prelude, and for x86-64 the one-file form through gcc -c.
# Exits 77 (skipped) where the architecture's tools are missing.
# Usage: trace_round_trip.sh ARCH TLAC
set -u
arch=$1
tlac=$(realpath "$2")
root=$(cd "$(dirname "$0")/.." && pwd)
cases=$root/tests/trace/$arch

run=()
extra=()
case $arch in
arm)
    prefix=arm-linux-gnueabihf- comment=@ run=(qemu-arm) extra=(--it-blocks)
    ;;
aarch64)
    prefix=aarch64-linux-gnu- comment=/ run=(qemu-aarch64)
    ;;
riscv64)
    prefix=riscv64-linux-gnu- comment='#' run=(qemu-riscv64)
    ;;
x86_64)
    prefix='' comment='#'
    [ "$(uname -m)" = x86_64 ] || { echo "SKIP: x86-64 programs run natively only"; exit 77; }
    ;;
*)
    echo "usage: trace_round_trip.sh arm|aarch64|riscv64|x86_64 TLAC" >&2
    exit 2
    ;;
esac
as=${prefix}as
ld=${prefix}ld
for tool in "$as" "$ld" "${run[@]}"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
with_gcc=false
if [ "$arch" = x86_64 ] && command -v gcc >/dev/null; then
    with_gcc=true
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
cp -r "$root/trace" trace # the kit, where the commands below name it
failed=0
fail() {
    echo "FAIL: $arch: $*"
    failed=1
}

# The tlac command lines of the two forms, as the README shows them.
two_file() { "$tlac" -c "$comment" "${extra[@]}" -1 .include -2 "trace/$arch/step.s" -q; }
one_file() {
    "$tlac" -c "$comment" "${extra[@]}" --labels --prelude ".include \"trace/$arch/macro.s\"" \
        -1 .include -2 "trace/$arch/step.s" -q
}

# assemble FORM SOURCE OBJECT: the traced SOURCE (or the untraced one for FORM plain) into OBJECT.
assemble() {
    case $1 in
    plain) "$as" -o "$3" "$2" ;;
    two_file) "$as" -o "$3" "trace/$arch/macro.s" "$2" ;;
    one_file) "$as" -o "$3" "$2" ;;
    gcc) gcc -c -o "$3" "$2" ;;
    esac
}

forms=(two_file one_file)
$with_gcc && forms+=(gcc)

# trace FORM SOURCE OUTPUT: tlac's output for the form.
trace() {
    case $1 in
    two_file) two_file <"$2" >"$3" ;;
    one_file | gcc) one_file <"$2" >"$3" ;;
    esac
}

# The programs: the same behaviour traced and untraced, and the steps counted by hand in
# steps (for prog.s) or steps-NAME (for prog-NAME.s).
round_trip() { # PROGRAM STEPS
    local program=$1 counts=$2 name want_plain want_labels plain_status status steps want form
    name=$(basename "$program" .s)
    want_plain=$(sed -n 's/^plain \([0-9]*\)$/\1/p' "$counts")
    want_labels=$(sed -n 's/^labels \([0-9]*\)$/\1/p' "$counts")
    if [ -z "$want_plain" ] || [ -z "$want_labels" ]; then
        fail "$counts has no plain and labels lines"
        return
    fi
    if ! { assemble plain "$program" "$name.o" && "$ld" -o "$name" "$name.o"; } 2>plain.log; then
        fail "$name: the untraced program does not build: $(head -n 5 plain.log)"
        return
    fi
    timeout 60 "${run[@]}" "./$name" >plain.out 2>plain.err
    plain_status=$?
    [ -s plain.err ] && fail "$name: the untraced program writes to standard error: $(head -c 200 plain.err)"
    for form in "${forms[@]}"; do
        trace "$form" "$program" "$name-$form.s" || fail "$name $form: tlac failed"
        if ! { assemble "$form" "$name-$form.s" "$name-$form.o" &&
            "$ld" -o "$name-$form" "$name-$form.o"; } 2>"$form.log"; then
            fail "$name $form: the traced program does not build: $(head -n 5 "$form.log")"
            continue
        fi
        # A clobbered link register loops for ever: a hang is a failure too.
        timeout 60 "${run[@]}" "./$name-$form" >"$form.out" 2>"$form.err"
        status=$?
        [ "$status" -eq "$plain_status" ] ||
            fail "$name $form: the traced program exits with $status, the untraced one with $plain_status"
        cmp -s plain.out "$form.out" || fail "$name $form: the traced program writes other output"
        if grep -qvE '^step 0x[0-9a-f]+$' "$form.err"; then
            fail "$name $form: standard error holds other lines: $(grep -vE '^step 0x[0-9a-f]+$' "$form.err" | head -n 3)"
        fi
        steps=$(wc -l <"$form.err")
        want=$want_plain
        [ "$form" = two_file ] || want=$want_labels
        [ "$steps" -eq "$want" ] || fail "$name $form: $steps steps, not $want"
        echo "$arch $name $form: status $status, $steps steps, $(sort -u "$form.err" | wc -l) trace points"
    done
}
round_trip "$cases/prog.s" "$cases/steps"
for program in "$cases"/prog-*.s; do
    [ -e "$program" ] || continue
    name=$(basename "$program" .s)
    round_trip "$program" "$cases/steps-${name#prog-}"
done

# Assembly-only cases: wherever the source assembles untraced, it assembles traced.
for source in "$cases"/asm-*.s; do
    [ -e "$source" ] || continue
    name=$(basename "$source" .s)
    assemble plain "$source" "$name.o" 2>/dev/null || continue
    for form in "${forms[@]}"; do
        trace "$form" "$source" "$name-$form.s" || fail "$name $form: tlac failed"
        assemble "$form" "$name-$form.s" "$name-$form.o" 2>"$name-$form.log" ||
            fail "$name $form: assembles untraced but not traced: $(head -n 3 "$name-$form.log")"
    done
done

[ "$failed" -eq 0 ] && echo "$arch: the traced programs behave as the untraced one"
exit "$failed"
