#!/usr/bin/env bash
# Flash and RAM of tests/firmware/app.c on a Cortex-M3 (or M0) at -Os, with the board's vendor-style
# linker script and --gc-sections: untraced, gcc's freestanding gcov (--coverage
# -fprofile-info-section, libgcov's __gcov_info_to_gcda and a dump by semihosting), and
# tlac-cc's hit and count forms (with trace/firmware.c's dump by semihosting). Both dump the
# same way; the board file is traced (or instrumented) too. Flash: the loaded sections that lie
# in flash (code, read-only data, the table of cells, .data's image); RAM: .data and .bss.
# Usage: bench/firmware/memory.sh BUILD_DIR [m3|m0]   (BUILD_DIR holds tlac-cc; m3 by default)
set -eu
build=$(realpath "$1")
root=$(cd "$(dirname "$0")/../.." && pwd)
fw=$root/tests/firmware
board=${2:-m3}
cpu=cortex-m3
[ "$board" = m0 ] && cpu=cortex-m0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
flags=(-mcpu=$cpu -mthumb -Os -ffunction-sections -fdata-sections)
link=(-nostdlib -Wl,--gc-sections -T "$fw/$board.ld")
arm-none-eabi-gcc "${flags[@]}" -DBOARD_PLAIN "${link[@]}" -o untraced.elf "$fw/app.c" "$fw/board_$board.c" -lgcc
arm-none-eabi-gcc "${flags[@]}" --coverage -fprofile-info-section -c -o app.o "$fw/app.c"
arm-none-eabi-gcc "${flags[@]}" --coverage -fprofile-info-section -DBOARD_GCOV -c -o board.o "$fw/board_$board.c"
arm-none-eabi-gcc "${flags[@]}" -c -o gcov_dump.o "$fw/gcov_dump.c"
arm-none-eabi-gcc "${flags[@]}" "${link[@]}" -o gcov.elf app.o board.o gcov_dump.o -lgcov -lc -lgcc
for form in hit count; do
    "$build/tlac-cc" --$form arm-none-eabi-gcc "${flags[@]}" -DBOARD_SEMIHOSTING "${link[@]}" -o $form.elf \
        "$fw/app.c" "$fw/board_$board.c"
done
# flash RAM of an image, from its section headers: allocated sections, by where they load.
sizes() {
    local flash=0 ram=0 name size vma lma flags
    while read -r name size vma lma; do
        read -r flags
        case $flags in *ALLOC*) ;; *) continue ;; esac
        case $flags in *LOAD*) [ $((16#$lma)) -lt $((0x20000000)) ] && flash=$((flash + 16#$size)) ;; esac
        [ $((16#$vma)) -ge $((0x20000000)) ] && ram=$((ram + 16#$size))
    done < <(arm-none-eabi-objdump -h "$1" | awk '/^ *[0-9]+ / { print $2, $3, $4, $5; getline; print }')
    echo "$flash $ram"
}
read -r f0 r0 < <(sizes untraced.elf)
printf '%-10s %8s %8s %10s %10s\n' form flash RAM "flash +" "RAM +"
for image in untraced gcov hit count; do
    read -r f r < <(sizes $image.elf)
    printf '%-10s %8d %8d %10d %10d\n' $image "$f" "$r" $((f - f0)) $((r - r0))
done
points=$((16#$(arm-none-eabi-objdump -h count.elf | awk '$2 == ".debug_tlac_cells" { print $3 }') / 12))
echo "trace points: $points (app.c and the board file, every one at a block's first instruction)"
