#!/bin/bash
# Code that depends on its own layout, through tlac-cc: jumps into tables of code entries on
# each architecture, slots that .org checks, and the tlac: off / tlac: on comments around a
# table that tlac cannot recognise. Each program runs under qemu-user (natively on x86-64) in
# every form and must give the untraced program's status.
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
for fixture in x86_64.S aarch64.s aarch64-off.S arm.s riscv64.s; do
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
[ "$checked" -gt 0 ] || { echo "SKIP: no compiler for any fixture"; exit 77; }
echo "cc_layout: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
