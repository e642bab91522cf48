#!/usr/bin/env bash
# Flash and RAM of a firmware-like program at -Os on a Cortex-M3, a Cortex-M0 or an RV32
# (rv32imac), with the board's vendor-style linker script and --gc-sections: untraced, gcc's
# freestanding gcov (--coverage -fprofile-info-section, libgcov's __gcov_info_to_gcda and a
# dump by semihosting), and tlac-cc's hit and count forms (with trace/firmware.c's dump by
# semihosting). Both dump the same way; the board file is traced (or instrumented) too.
# Flash: the loaded sections that lie in flash (code, read-only data, the table of cells,
# .data's image); RAM: .data and .bss.
# Usage: bench/firmware/memory.sh BUILD_DIR [m3|m0|rv32 [PROGRAM]]
#        (BUILD_DIR holds tlac-cc; m3 by default; PROGRAM: tests/firmware/app.c by default,
#        or tests/firmware/machine.c)
set -eu
build=$(realpath "$1")
root=$(cd "$(dirname "$0")/../.." && pwd)
fw=$root/tests/firmware
board=${2:-m3}
program=$(realpath "${3:-$fw/app.c}")
cc=arm-none-eabi-gcc prefix=arm-none-eabi- ram_base=0x20000000 start=()
libs=(-nostdlib) gcov_libs=(-lgcov -lc -lgcc)
case $board in
m3) flags=(-mcpu=cortex-m3 -mthumb) ;;
m0) flags=(-mcpu=cortex-m0 -mthumb) ;;
rv32)
    cc=riscv64-unknown-elf-gcc prefix=riscv64-unknown-elf- ram_base=0x80100000
    flags=(-march=rv32imac -misa-spec=2.2 -mabi=ilp32 -mcmodel=medany -ffreestanding)
    libs=(--specs=picolibc.specs -nostartfiles) gcov_libs=(-lgcov)
    start=(start.o)
    ;;
*) echo "usage: $0 BUILD_DIR [m3|m0|rv32 [PROGRAM]]" >&2; exit 2 ;;
esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
flags+=(-Os -ffunction-sections -fdata-sections)
link=("${libs[@]}" -Wl,--gc-sections -T "$fw/$board.ld")
[ ${#start[@]} -eq 0 ] || "$cc" "${flags[@]}" -c -o start.o "$fw/start_$board.S"
"$cc" "${flags[@]}" -DBOARD_PLAIN "${link[@]}" -o untraced.elf "${start[@]}" "$program" "$fw/board_$board.c" -lgcc
"$cc" "${flags[@]}" --coverage -fprofile-info-section -c -o app.o "$program"
"$cc" "${flags[@]}" --coverage -fprofile-info-section -DBOARD_GCOV -c -o board.o "$fw/board_$board.c"
"$cc" "${flags[@]}" -c -o gcov_dump.o "$fw/gcov_dump.c"
"$cc" "${flags[@]}" "${link[@]}" -o gcov.elf "${start[@]}" app.o board.o gcov_dump.o "${gcov_libs[@]}"
for form in hit count; do
    "$build/tlac-cc" --$form "$cc" "${flags[@]}" -DBOARD_SEMIHOSTING "${link[@]}" -o $form.elf \
        "${start[@]}" "$program" "$fw/board_$board.c"
done
# flash RAM of an image, from its section headers: allocated sections, by where they load.
sizes() {
    local flash=0 ram=0 name size vma lma flags
    while read -r name size vma lma; do
        read -r flags
        case $flags in *ALLOC*) ;; *) continue ;; esac
        case $flags in *LOAD*) [ $((16#$lma)) -lt $((ram_base)) ] && flash=$((flash + 16#$size)) ;; esac
        [ $((16#$vma)) -ge $((ram_base)) ] && ram=$((ram + 16#$size))
    done < <("${prefix}objdump" -h "$1" | awk '/^ *[0-9]+ / { print $2, $3, $4, $5; getline; print }')
    echo "$flash $ram"
}
read -r f0 r0 < <(sizes untraced.elf)
echo "$board, $(basename "$program")"
printf '%-10s %8s %8s %10s %10s\n' form flash RAM "flash +" "RAM +"
for image in untraced gcov hit count; do
    read -r f r < <(sizes $image.elf)
    printf '%-10s %8d %8d %10d %10d\n' $image "$f" "$r" $((f - f0)) $((r - r0))
done
"${prefix}objcopy" --dump-section .debug_tlac_cells=map.bin count.elf
# Entries of 12 bytes: trace point, cell, width (1 or 4; 0x100 is an object's veneer word).
points=$(od -An -v -tx4 -w12 map.bin | awk '$3 == "00000001" || $3 == "00000004"' | wc -l)
echo "trace points: $points (the program and the board file, every one at a block's first instruction)"
