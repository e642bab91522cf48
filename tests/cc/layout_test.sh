#!/bin/bash
# Code that depends on its own layout, through tlac-cc: jumps into tables of code entries on
# each architecture, slots that .org checks, the tlac: off / tlac: on comments around a
# table that tlac cannot recognise, gcc's AArch64 table of signed byte offsets, and a file in
# the alternate macro mode. Each program runs under qemu-user (natively on x86-64) in every
# form and must give the untraced program's status; a table entry that tracing pushes out of
# reach stops the build, with a message at the entry's line.
# Usage: layout_test.sh TLAC_CC
tlac_cc=$1
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$here/layout
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
passed=0 failed=0 checked=0
check() { # NAME COMMAND...
    local name=$1
    shift
    if "$@"; then passed=$((passed + 1)); else echo "FAIL: $name"; failed=$((failed + 1)); fi
}
status_of() { # PROGRAM: its exit status, run where it runs
    $run "./$1" >/dev/null 2>&1
    echo $?
}
for fixture in x86_64.S x86_64-loop.s x86_64-intel.s aarch64.s aarch64-off.S aarch64-include.S aarch64-altmacro.s aarch64-table.s arm.s arm-ldrcond.s arm-vldrcond.s riscv64.s; do
    arch=${fixture%%[.-]*}
    case $arch in
    x86_64) gcc=gcc run= ;;
    aarch64) gcc=aarch64-linux-gnu-gcc run="qemu-aarch64 -L /usr/aarch64-linux-gnu" ;;
    arm) gcc="arm-linux-gnueabihf-gcc -marm" run="qemu-arm -L /usr/arm-linux-gnueabihf" ;;
    riscv64) gcc=riscv64-linux-gnu-gcc run="qemu-riscv64 -L /usr/riscv64-linux-gnu" ;;
    esac
    if ! command -v "${gcc%% *}" >/dev/null || { [ -n "$run" ] && ! command -v "${run%% *}" >/dev/null; }; then
        echo "note: ${gcc%% *} or ${run%% *} is missing: $fixture not checked"
        continue
    fi
    checked=$((checked + 1))
    name=${fixture%.*}
    $gcc -o "$name-plain" "$fixtures/main.c" "$fixtures/$fixture" || { check "$fixture builds untraced" false; continue; }
    want=$(status_of "$name-plain")
    check "$fixture: the untraced program gives 10 * 16 + 11 ($want)" [ "$want" = 171 ]
    for form in step count hit; do
        rm -f "$name-$form"
        if TLAC_COUNTS=$work/$name-$form.counts $tlac_cc --$form $gcc -o "$name-$form" \
            "$fixtures/main.c" "$fixtures/$fixture" 2>"$name-$form.log"; then
            got=$(TLAC_COUNTS=$work/$name-$form.counts status_of "$name-$form")
            check "$fixture, $form form: status $got, untraced $want" [ "$got" = "$want" ]
        else
            check "$fixture, $form form builds" false
            head -5 "$name-$form.log"
        fi
    done
done
# The comments are the way out: without them, the same table goes wrong traced.
if command -v aarch64-linux-gnu-gcc >/dev/null && command -v qemu-aarch64 >/dev/null; then
    grep -v 'tlac:' "$fixtures/aarch64-off.S" >bare.S
    $tlac_cc --step aarch64-linux-gnu-gcc -o bare "$fixtures/main.c" bare.S 2>/dev/null
    run="qemu-aarch64 -L /usr/aarch64-linux-gnu"
    got=$(status_of bare)
    check "aarch64-off.S without its tlac: comments runs wrong traced (status $got, not 171)" [ "$got" != 171 ]
fi
# A table entry that the step form's trace points push past 127: refused at its line, and
# every message names the program's file and lines, never the kit's or a temporary file.
if command -v aarch64-linux-gnu-gcc >/dev/null; then
    awk '/^\.L1:/ { for (i = 0; i < 40; i++) print "\tadd\tx9, x9, #1" } { print }' \
        "$fixtures/aarch64-table.s" >far-table.s
    line=$(grep -n '(.L1 - .Lbase)' far-table.s | cut -d: -f1)
    aarch64-linux-gnu-gcc -c far-table.s -o far-plain.o
    check "far-table.s assembles untraced" [ -s far-plain.o ]
    $tlac_cc --step aarch64-linux-gnu-gcc -c far-table.s -o far.o 2>far.log
    check "far-table.s: refused traced" [ ! -e far.o ]
    check "far-table.s: the error names the entry's line $line" \
        grep -q "^far-table.s:$line: Error: attempt to move .org backwards" far.log
    check "far-table.s: tlac-cc says that tracing caused it" grep -q 'tracing caused' far.log
    # The kit's refusal of a table whose entries are elsewhere: at the br, in the program.
    grep -v '(.L[01] - .Lbase)' "$fixtures/aarch64-table.s" >elsewhere.s
    line=$(grep -n 'br	x1' elsewhere.s | cut -d: -f1)
    $tlac_cc --count aarch64-linux-gnu-gcc -c elsewhere.s -o elsewhere.o 2>elsewhere.log
    check "elsewhere.s: refused at its br, line $line" \
        grep -q "^elsewhere.s:$line: Error: br x1: a switch table" elsewhere.log
    check "elsewhere.s: no kit line, no temporary file in the messages" \
        eval '! grep -Eq "Info: macro invoked|tlac-cc-as|/trace/" elsewhere.log far.log'
fi
# A Thumb-2 tbb table whose second entry outgrows a byte in the step form: refused at the
# entry's line; the count form's fewer trace points leave it in reach, and it runs right.
if command -v arm-linux-gnueabihf-gcc >/dev/null && command -v qemu-arm >/dev/null; then
    run="qemu-arm -L /usr/arm-linux-gnueabihf"
    $tlac_cc --step arm-linux-gnueabihf-gcc -o tbb-step "$fixtures/main.c" \
        "$fixtures/arm-thumb-tbb.s" 2>tbb.log
    check "arm-thumb-tbb.s, step form: refused" [ ! -e tbb-step ]
    check "arm-thumb-tbb.s, step form: at the entry that overflows, line 10" \
        grep -q 'arm-thumb-tbb.s:10: Error: value of [0-9]* too large for field of 1 byte' tbb.log
    TLAC_COUNTS=$work/tbb.counts $tlac_cc --count arm-linux-gnueabihf-gcc -o tbb-count \
        "$fixtures/main.c" "$fixtures/arm-thumb-tbb.s"
    got=$(TLAC_COUNTS=$work/tbb.counts status_of tbb-count)
    check "arm-thumb-tbb.s, count form: status $got, untraced 171" [ "$got" = 171 ]
fi
[ "$checked" -gt 0 ] || { echo "SKIP: no compiler for any fixture"; exit 77; }
echo "cc_layout: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
