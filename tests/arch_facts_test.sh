#!/usr/bin/env bash
# Each architecture's descriptor (src/lib/arch) against the compilers that build for it: the
# architecture that a compiler's predefined macros name (what tlac-cc traces the build for),
# the ELF machine and class of the objects that compiler writes, and the machine number that
# the kit's runtime (trace/count_runtime.c, trace/firmware.c: C, which cannot read the C++
# table) writes into its counts files and dumps. Every architecture must be met by one row.
# Usage: arch_facts_test.sh ARCH_OF_MACROS SOURCE_DIR
set -u
tool=$1
root=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
ran=0
skipped=0
: >"$work/met"

# row EXPECTED COMPILER [FLAGS...]: EXPECTED an architecture, or "none" for a refused target.
row() {
    local expected=$1 compiler=$2
    shift 2
    command -v "$compiler" >/dev/null || {
        echo "skip: $expected ($compiler missing)"
        skipped=1
        return
    }
    local got
    got=$("$compiler" "$@" -E -dM -x c /dev/null </dev/null | "$tool")
    read -r name machine class firmware <<<"$got"
    if [ "$expected" = none ]; then
        [ "$name" = none: ] || {
            echo "FAIL: $compiler $*: taken as $got"
            failed=1
        }
        ran=$((ran + 1))
        return
    fi
    [ "$name" = "$expected" ] || {
        echo "FAIL: $compiler $*: taken as '$got', not $expected"
        failed=1
        return
    }
    echo "$name" >>"$work/met"
    # The object's own header: e_ident[EI_CLASS] and e_machine, little-endian.
    printf 'int tlac_facts;\n' >"$work/empty.c"
    "$compiler" "$@" -c -o "$work/empty.o" "$work/empty.c" || {
        echo "FAIL: $compiler $* does not compile"
        failed=1
        return
    }
    local elf_class elf_machine
    elf_class=$(od -An -tu1 -j4 -N1 "$work/empty.o" | tr -d ' ')
    elf_machine=$(od -An -tu2 -j18 -N2 --endian=little "$work/empty.o" | tr -d ' ')
    [ "$elf_machine" = "$machine" ] || {
        echo "FAIL: $name: the descriptor's ELF machine is $machine, $compiler writes $elf_machine"
        failed=1
    }
    [ "$((elf_class * 32))" = "$class" ] || {
        echo "FAIL: $name: the descriptor says ELF$class, $compiler writes class $elf_class"
        failed=1
    }
    # The runtime's own number, as the compiler reads it.
    local runtime=$root/trace/count_runtime.c number=ELF_MACHINE
    if [ "$firmware" = 1 ]; then runtime=$root/trace/firmware.c number=TLAC_MACHINE; fi
    printf '#include "%s"\n_Static_assert(%s == %s, "machine");\n' "$runtime" "$number" \
        "$machine" >"$work/runtime.c"
    "$compiler" "$@" -fsyntax-only -ffreestanding -w "$work/runtime.c" 2>"$work/runtime.err" || {
        echo "FAIL: $name: $runtime's $number is not the descriptor's $machine:"
        head -5 "$work/runtime.err"
        failed=1
    }
    ran=$((ran + 1))
}

row x86_64 x86_64-linux-gnu-gcc
row aarch64 aarch64-linux-gnu-gcc
row arm arm-linux-gnueabihf-gcc
row arm arm-linux-gnueabihf-gcc -mthumb
row riscv64 riscv64-linux-gnu-gcc
row armv7m arm-none-eabi-gcc -mcpu=cortex-m3 -mthumb
row armv7m arm-none-eabi-gcc -mcpu=cortex-m33 -mthumb
row armv6m arm-none-eabi-gcc -mcpu=cortex-m0 -mthumb
row armv6m arm-none-eabi-gcc -mcpu=cortex-m23 -mthumb
row riscv32 riscv64-unknown-elf-gcc -march=rv32imac -mabi=ilp32
row none x86_64-linux-gnu-gcc -mx32
row none s390x-linux-gnu-gcc

[ "$ran" -gt 0 ] || {
    echo "skip: no compiler"
    exit 77
}
# An architecture that no compiler was taken as: a row is missing, or its rule is wrong. Only
# where every compiler is there, as in CI.
if [ "$skipped" = 0 ]; then
    while read -r name; do
        grep -qx "$name" "$work/met" || {
            echo "FAIL: no compiler was taken as $name"
            failed=1
        }
    done < <("$tool" --list)
fi
echo "arch_facts: $ran compilers checked"
exit $failed
