#!/usr/bin/env bash
# The straight-line mnemonics of each instruction set (src/lib/arch/mnemonics.cpp) against that
# set's GNU assembler: every mnemonic listed for a set, alone or after a `v`, must be one that
# the assembler takes as an instruction in at least one of its forms (`fadd.s`, `c.addi`,
# `vadd.f32`, `vadd.vv`, ...): a word that the set does not have would be a macro there, which
# may branch, and must end a block. The assemblers are binutils' cross assemblers; ARMv6-M's
# Thumb-1 is held against a Cortex-M0's, which also refuses what the processor lacks, and RV32's
# against rv32 with RV64's extensions, which refuses RV64's doubleword and word forms.
# Usage: arch_mnemonics_test.sh STRAIGHT_WORDS
set -u
words_tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
checked=0
unknown='no such instruction|unknown mnemonic|bad instruction|unrecognized opcode'

# check SET ASSEMBLER HEADER PLAIN_FORMS V_FORMS [REFUSED]: the forms are printf patterns of the
# word (%s); REFUSED, more messages that say the set lacks a form.
check() {
    local set=$1 assembler=$2 header=$3 plain=$4 vforms=$5 refused=${6:+|$6}
    read -r -a as_command <<<"$assembler"
    command -v "${as_command[0]}" >/dev/null || {
        echo "skip: $set (no ${as_command[0]})"
        return
    }
    "$words_tool" "$set" >"$work/$set.words" || {
        echo "FAIL: straight_words $set"
        failed=1
        return
    }
    # One line per form; the map says which word and which line each one is.
    printf "$header" >"$work/$set.s"
    local line
    line=$(wc -l <"$work/$set.s")
    : >"$work/$set.map"
    while read -r first second; do
        local word=$first forms=$plain prefix=
        if [ -n "$second" ]; then word=$second forms=$vforms prefix=v; fi
        for form in $forms; do
            line=$((line + 1))
            printf "\t$form\n" "$prefix$word" >>"$work/$set.s"
            echo "$line $prefix$word" >>"$work/$set.map"
        done
    done <"$work/$set.words"
    "${as_command[@]}" "$work/$set.s" -o "$work/$set.o" 2>"$work/$set.err"
    grep -E "$unknown$refused" "$work/$set.err" | sed -n 's/^[^:]*:\([0-9]*\):.*/\1/p' | sort -u >"$work/$set.unknown"
    # A word fails when every one of its forms is unknown.
    local bad
    bad=$(awk 'NR == FNR { unknown[$1] = 1; next }
               { forms[$2]++; if ($1 in unknown) gone[$2]++ }
               END { for (w in forms) if (gone[w] == forms[w]) print w }' \
        "$work/$set.unknown" "$work/$set.map" | sort)
    if [ -n "$bad" ]; then
        echo "FAIL: $set: listed as straight-line, unknown to ${as_command[0]}:" $bad
        failed=1
    fi
    checked=$((checked + $(wc -l <"$work/$set.words")))
}

check x86 x86_64-linux-gnu-as '' '%s' '%s'
check aarch64 aarch64-linux-gnu-as '' '%s' '%s'
arm_as='arm-linux-gnueabihf-as -march=armv8-a+crc -mfpu=neon-fp-armv8'
arm_v='%s %s.f32 %s.i32 %s.s32 %s.f64 %s.u32 %s.32 %s.i8'
check arm "$arm_as" '\t.syntax unified\n\t.thumb\n' '%s' "$arm_v"
check thumb1 'arm-none-eabi-as -mcpu=cortex-m0 -mthumb' '\t.syntax unified\n\t.thumb\n' '%s' '%s' \
    'selected processor does not support'
extensions=_zba_zbb_zbc_zbs_zicsr_zifencei_zihintpause_zbkb
riscv_forms='%s %s.w %s.d %s.s %s.b %s.h c.%s %s.uw %s.x.w %s.w.x %s.s.w'
check riscv "riscv64-linux-gnu-as -march=rv64gcv$extensions" '' "$riscv_forms" \
    '%s.vv %s.vx %s.v %s.vi %s.x.s %s.v.x'
check rv32 "riscv64-unknown-elf-as -march=rv32gc$extensions" '' "$riscv_forms" '%s'

[ "$checked" -gt 0 ] || {
    echo "skip: no cross assembler"
    exit 77
}
echo "arch_mnemonics: $checked mnemonics checked"
exit $failed
