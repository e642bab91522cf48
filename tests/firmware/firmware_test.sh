#!/usr/bin/env bash
# Firmware traced through tlac-cc, as a firmware developer builds it: a program of
# tests/firmware (app.c or machine.c, each with a timer interrupt that runs traced code) and
# a board's start-up file (m3: Cortex-M3 on mps2-an385, m0: Cortex-M0 on microbit, rv32:
# rv32imac on virt), -Os, the board's
# vendor-style linker script that knows nothing of tlac, --gc-sections. Run under
# qemu-system-*, its counts leave three ways: by semihosting (tlac_counts_dump), by the
# serial port (tlac_counts_dump_serial, in a log with other output around it) and by gdb
# (trace/arm/dump-counts.gdb). tlac-report must read the same program lines from the three,
# and (with the argument gcov) the lines that gcc's freestanding gcov reports run, on the lines both
# know. Also: gc removed the unused function and its map entries say so; an image whose
# cells were never zeroed, a garbled or cut capture: status 2 and a message.
# Exits 77 (skipped) where a tool is missing.
# Usage: firmware_test.sh TLAC_CC TLAC_REPORT BOARD[/PROGRAM] [gcov [OPT [FORMS]]]
#        (PROGRAM: app by default, or machine; OPT: -Os by default; FORMS: "count hit" by
#        default)
set -u
tlac_cc=$(realpath "$1")
report=$(realpath "$2")
board=${3%%/*}
program=app
[ "$board" = "$3" ] || program=${3#*/}
mode=${4:-ways}
opt=${5:--Os}
forms=${6:-count hit}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tests/checks.sh"
# Per board: the compiler and its flags, the libraries, the start object built untraced
# (where the reset entry has no stack yet), the emulator.
start=() libs=(-nostdlib)
case $board in
m3)
    cc=arm-none-eabi-gcc prefix=arm-none-eabi- qemu=qemu-system-arm
    flags=(-mcpu=cortex-m3 -mthumb)
    machine=(-M mps2-an385)
    gdb_arch=arm
    ;;
m0)
    cc=arm-none-eabi-gcc prefix=arm-none-eabi- qemu=qemu-system-arm
    flags=(-mcpu=cortex-m0 -mthumb)
    machine=(-M microbit)
    gdb_arch=arm
    ;;
rv32)
    cc=riscv64-unknown-elf-gcc prefix=riscv64-unknown-elf- qemu=qemu-system-riscv32
    # Version 2.2 of the instruction set, whose i holds the CSR instructions, and a march
    # that picolibc's multilibs know.
    flags=(-march=rv32imac -misa-spec=2.2 -mabi=ilp32 -mcmodel=medany -ffreestanding)
    libs=(--specs=picolibc.specs -nostartfiles)
    machine=(-M virt -bios none)
    gdb_arch=riscv:rv32
    start=(start.o)
    ;;
*) echo "unknown board $board"; exit 2 ;;
esac
for tool in "$qemu" "$cc" "${prefix}gcov" "${prefix}objcopy" "${prefix}nm" gdb-multiarch python3; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
work=$(mktemp -d)
pid=
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1
common=("${flags[@]}" -Os -ffunction-sections -fdata-sections)
[ "$mode" = gcov ] && common=("${flags[@]}" "$opt" -ffunction-sections -fdata-sections)
link=("${libs[@]}" -Wl,--gc-sections -T "$here/$board.ld")
if [ ${#start[@]} -gt 0 ]; then
    "$cc" "${flags[@]}" -c -o start.o "$here/start_$board.S" || { echo "FAIL: start.o"; exit 1; }
fi

# lines INFO: "LINE COUNT" of the program in an lcov file.
lines() { awk -F'[:,]' -v p="/$program.c" '/^SF:/ { c = (substr($2, length($2) - length(p) + 1) == p) } c && /^DA:/ { print $2, $3 }' "$1" | sort -n; }
# run_qemu IMAGE: semihosting on, the serial port to serial.log; ends by SYS_EXIT.
run_qemu() {
    timeout 30 "$qemu" "${machine[@]}" -nographic -semihosting-config enable=on,target=native \
        -kernel "$1" </dev/null >serial.log 2>&1
}
# run_gdb IMAGE OUT: halted at board_dumped, the counts by gdb's script.
run_gdb() {
    local port try
    for try in 1 2 3 4 5; do
        port=$((20000 + RANDOM % 40000))
        "$qemu" "${machine[@]}" -nographic -semihosting-config enable=on,target=native -S \
            -gdb "tcp:127.0.0.1:$port" -kernel "$1" </dev/null >gdb-serial.log 2>&1 &
        pid=$!
        sleep 0.2
        kill -0 "$pid" 2>/dev/null && break
        wait "$pid"
        pid=
    done
    [ -n "$pid" ] || return 1
    timeout 60 gdb-multiarch -batch -nx -ex "set architecture $gdb_arch" \
        -x "$root/trace/arm/dump-counts.gdb" -ex "target remote 127.0.0.1:$port" \
        -ex 'break board_dumped' -ex continue -ex "tlac-dump-counts $2" -ex kill "$1" >gdb.log 2>&1
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=
}

if [ "$mode" = gcov ]; then
    # gcc's own coverage of the same program, freestanding: the reference of lines run.
    "$cc" "${common[@]}" -g --coverage -fprofile-info-section -c -o app.o "$here/$program.c" &&
        "$cc" "${common[@]}" -DBOARD_GCOV -c -o board.o "$here/board_$board.c" &&
        "$cc" "${common[@]}" -c -o gcov_dump.o "$here/gcov_dump.c" &&
        "$cc" "${common[@]}" "${link[@]}" -o gcov.elf "${start[@]}" app.o board.o gcov_dump.o -lgcov -lc -lgcc ||
        { fail "gcov: does not build"; echo "firmware $board gcov: $passed passed, $failed failed"; exit 1; }
    run_qemu gcov.elf
    check "gcov: the program ends well: $(head -c 200 serial.log)" grep -q 'app: ok' serial.log
    "${prefix}gcov" -t -j app.o 2>/dev/null | python3 -c '
import json, sys
for f in json.load(sys.stdin)["files"]:
    if f["file"].endswith("/'"$program"'.c"):
        for line in f["lines"]:
            print(line["line_number"], line["count"])' | sort -n >gcov.lines
    check "gcov: lines" [ -s gcov.lines ]
    for form in $forms; do
        "$tlac_cc" --$form "$cc" "${common[@]}" "${link[@]}" -o $form.elf "${start[@]}" "$here/$program.c" \
            "$here/board_$board.c" 2>build.log || { fail "$form: does not build: $(head -n 3 build.log)"; continue; }
        rm -f tlac-target.counts
        run_qemu $form.elf
        "$report" --lcov $form.info $form.elf tlac-target.counts >/dev/null 2>report.log ||
            { fail "$form: report: $(cat report.log)"; continue; }
        lines $form.info >$form.lines
        # Run or not, on every line that both know.
        join <(awk '{ print $1, ($2 > 0) }' gcov.lines | sort -k1,1) \
            <(awk '{ print $1, ($2 > 0) }' $form.lines | sort -k1,1) |
            awk '$2 != $3 { print "line " $1 ": gcov " ($2 ? "run" : "not run") ", tlac " ($3 ? "run" : "not run") }' >$form.diff
        check "$form $opt: the lines run as gcov's: $(tr '\n' ';' <$form.diff)" [ ! -s $form.diff ]
        [ "$(join <(sort -k1,1 gcov.lines) <(sort -k1,1 $form.lines) | wc -l)" -gt 30 ] ||
            fail "$form: too few lines in common"
    done
    echo "firmware $board gcov: $passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit
fi

for form in count hit; do
    "$tlac_cc" --$form "$cc" "${common[@]}" "${link[@]}" -o $form.elf "${start[@]}" "$here/$program.c" \
        "$here/board_$board.c" 2>build.log || { fail "$form: does not build: $(head -n 3 build.log)"; continue; }
    # machine.c's interpreter, traced for a Cortex-M0, has branches out of reach: far forms
    # for those (the behaviour is checked by the run).
    if [ "$board$program" = m0machine ]; then
        "${prefix}objdump" -d $form.elf >$form.dis
        check "$form: far branches" grep -q 'pop[[:space:]]*{r0, pc}' $form.dis
    fi
    # --gc-sections removed the function that nothing calls; its trace points' map entries
    # say 0.
    check "$form: gc removed unused_diagnostics" bash -c "! ${prefix}nm $form.elf | grep -qw unused_diagnostics"
    "${prefix}objcopy" --dump-section .debug_tlac_cells=map.bin $form.elf
    check "$form: dead trace points in the map" bash -c "od -An -v -tx4 -w12 map.bin | grep -q '^ 00000000 '"
    rm -f tlac-target.counts
    run_qemu $form.elf
    check "$form: the program ends well" grep -q 'app: ok' serial.log
    check "$form: the serial log has other output around the dump" \
        bash -c "grep -q '^boot log' serial.log && grep -q '^and some after' serial.log"
    [ -s tlac-target.counts ] || { fail "$form: no file by semihosting"; continue; }
    mv tlac-target.counts $form.semihosting.counts
    cp serial.log $form.serial.log
    # The run under gdb dumps by the three ways: the timer's ticks against the main loop
    # differ from run to run, so the three come from one run.
    run_gdb $form.elf $form.gdb.counts || fail "$form: qemu does not start for gdb"
    [ -s $form.gdb.counts ] || { fail "$form: no dump by gdb: $(tail -n 3 gdb.log)"; continue; }
    mv tlac-target.counts $form.gdb-semihosting.counts
    for way in semihosting serial gdb gdb-semihosting gdb-serial; do
        case $way in
        semihosting) data=$form.semihosting.counts ;;
        serial) data=$form.serial.log ;;
        gdb) data=$form.gdb.counts ;;
        gdb-semihosting) data=$form.gdb-semihosting.counts ;;
        gdb-serial) data=gdb-serial.log ;;
        esac
        "$report" --lcov $form.$way.info $form.elf $data >$form.$way.summary 2>report.log
        check "$form by $way: status 0 ($(cat report.log))" [ $? -eq 0 ]
        lines $form.$way.info >$form.$way.lines
    done
    check "$form: $program.c has lines run" [ "$(awk '$2 > 0' $form.semihosting.lines | wc -l)" -gt 30 ]
    check "$form: serial = semihosting: $(diff $form.semihosting.lines $form.serial.lines | tr '\n' ' ')" \
        cmp -s $form.semihosting.lines $form.serial.lines
    check "$form: gdb = semihosting, one run: $(diff $form.gdb-semihosting.lines $form.gdb.lines | tr '\n' ' ')" \
        cmp -s $form.gdb-semihosting.lines $form.gdb.lines
    check "$form: gdb = serial, one run" cmp -s $form.gdb-serial.lines $form.gdb.lines
    # The interrupt handler's traced code ran: board_tick's first line.
    tick=$(grep -n '^void board_tick' "$here/$program.c" | cut -d: -f1)
    check "$form: the timer interrupt ran traced code" \
        awk -v l=$((tick + 1)) '$1 == l && $2 > 0 { found = 1 } END { exit !found }' $form.semihosting.lines
done
check "hit: the lines run are the count form's" \
    diff <(awk '{ print $1, ($2 > 0) }' count.semihosting.lines) <(awk '{ print $1, ($2 > 0) }' hit.semihosting.lines)

# The interrupt-safe count form (PRIMASK around the increment) on the Cortex-M boards: the same
# program runs to its end and the same lines run.
if [ "$gdb_arch" = arm ]; then
    if "$tlac_cc" --count "$cc" "${common[@]}" -Wa,--defsym,TLAC_IRQ_SAFE=1 "${link[@]}" -o safe.elf \
        "$here/$program.c" "$here/board_$board.c" 2>build.log; then
        "${prefix}objdump" -d safe.elf >safe.dis
        check "irq-safe: PRIMASK in the trace points" grep -q 'cpsid' safe.dis
        rm -f tlac-target.counts
        run_qemu safe.elf
        check "irq-safe: the program ends well" grep -q 'app: ok' serial.log
        "$report" --lcov safe.info safe.elf tlac-target.counts >/dev/null 2>report.log
        check "irq-safe: status 0 ($(cat report.log))" [ $? -eq 0 ]
        check "irq-safe: the lines run are the count form's" \
            diff <(awk '{ print $1, ($2 > 0) }' count.semihosting.lines) <(lines safe.info | awk '{ print $1, ($2 > 0) }')
    else
        fail "irq-safe: does not build: $(head -n 3 build.log)"
    fi
fi

# Loud where the counts cannot be right (status 2, a message, no output).
if [ -s count.serial.log ]; then
    awk '/^tlac:/ && !done { sub(/tlac:5/, "tlac:6"); done = 1 } { print }' count.serial.log >garbled.log
    "$report" --lcov bad.info count.elf garbled.log >/dev/null 2>err.log
    check "a garbled serial line: status 2" [ $? -eq 2 ]
    check "a garbled serial line: said where" grep -q 'garbled.log:[0-9]*: a line of the cells dump is garbled' err.log
    check "a garbled serial line: no output" [ ! -e bad.info ]
    sed '/tlac-cells-end/,$d' count.serial.log >cut.log
    "$report" count.elf cut.log >/dev/null 2>err.log
    check "a capture cut short: status 2" [ $? -eq 2 ]
    check "a capture cut short: said" grep -q 'has no end' err.log
    "$report" hit.elf count.serial.log >/dev/null 2>err.log
    check "another build's dump: status 2" [ $? -eq 2 ]
fi
# Start-up code that never zeroes the cells: a script whose .bss takes *(.bss) alone (the
# program built without -fdata-sections, as such a script wants), and RAM that holds garbage
# from before a reset.
sed 's/\*(\.bss) \*(\.bss\*)/*(.bss)/' "$here/$board.ld" >nozero.ld
if "$tlac_cc" --count "$cc" "${flags[@]}" -Os -ffunction-sections -DBOARD_DIRTY_RAM "${libs[@]}" -Wl,--gc-sections -T nozero.ld \
    -o nozero.elf "${start[@]}" "$here/$program.c" "$here/board_$board.c" 2>build.log; then
    rm -f tlac-target.counts
    run_qemu nozero.elf
    "$report" nozero.elf tlac-target.counts >/dev/null 2>err.log
    check "cells never zeroed: status 2" [ $? -eq 2 ]
    check "cells never zeroed: said: $(cat err.log)" grep -q 'never zeroed' err.log
else
    fail "nozero: does not build: $(head -n 3 build.log)"
fi
# A script that discards the table of cells (as one that drops what it does not know): the
# dump cannot say where the cells lie.
sed '$ s|^}$|  /DISCARD/ : { *(.comment) *(tlac_cell_blocks) }\n}|' "$here/$board.ld" >discard.ld
if "$tlac_cc" --count "$cc" "${common[@]}" "${libs[@]}" -Wl,--gc-sections -T discard.ld \
    -o discard.elf "${start[@]}" "$here/$program.c" "$here/board_$board.c" 2>build.log; then
    rm -f tlac-target.counts
    run_qemu discard.elf
    "$report" discard.elf tlac-target.counts >/dev/null 2>err.log
    check "no table of cells: status 2" [ $? -eq 2 ]
    check "no table of cells: said: $(cat err.log)" grep -q 'discard.elf: has trace points but no table of cells' err.log
else
    fail "discard: does not build: $(head -n 3 build.log)"
fi
# A traced function in RAM, far from the kit's routine in flash: ld reaches the routine through
# a veneer. ARMv6-M's veneer changes r12, so the report refuses the run; ARMv7-M's does not.
if [ "$gdb_arch" = arm ]; then
    if "$tlac_cc" --count "$cc" "${common[@]}" -DBOARD_RAMFUNC "${link[@]}" -o ram.elf "$here/$program.c" \
        "$here/board_$board.c" 2>build.log; then
        rm -f tlac-target.counts
        run_qemu ram.elf
        "$report" --lcov ram.info ram.elf tlac-target.counts >/dev/null 2>err.log
        status=$?
        if [ "$board" = m0 ]; then
            check "RAM function on ARMv6-M: status 2" [ $status -eq 2 ]
            check "RAM function on ARMv6-M: said: $(cat err.log)" grep -q 'through a veneer' err.log
        else
            check "RAM function: the program ends well" grep -q 'app: ok' serial.log
            check "RAM function: status 0 ($(cat err.log))" [ $status -eq 0 ]
            check "RAM function: the lines run are the count form's" \
                diff <(awk '{ print $1, ($2 > 0) }' count.semihosting.lines) <(lines ram.info | awk '{ print $1, ($2 > 0) }')
        fi
    else
        fail "ram: does not build: $(head -n 3 build.log)"
    fi
fi
# RV32's reset entry traced too: no trace point before it sets sp (its tlac: off lines).
if [ ${#start[@]} -gt 0 ]; then
    if "$tlac_cc" --count "$cc" "${flags[@]}" -c -o start-traced.o "$here/start_$board.S" 2>build.log &&
        "$tlac_cc" --count "$cc" "${common[@]}" "${link[@]}" -o start.elf start-traced.o "$here/$program.c" \
            "$here/board_$board.c" 2>build.log; then
        rm -f tlac-target.counts
        run_qemu start.elf
        check "traced reset entry: the program ends well" grep -q 'app: ok' serial.log
        "$report" --lcov start.info start.elf tlac-target.counts >/dev/null 2>err.log
        check "traced reset entry: status 0 ($(cat err.log))" [ $? -eq 0 ]
        # It runs before the start-up code zeroes the cells, which would wipe its counts: it is
        # untraced whole, named as such, and none of its lines reads as never run.
        check "traced reset entry: no line of it in the report" \
            bash -c '! grep -q "^SF:.*start_'"$board"'\.S$" start.info'
        "$report" start.elf tlac-target.counts >start.summary 2>&1
        check "traced reset entry: named as untraced" \
            grep -q "^left out, untraced code (tlac --guard, tlac: off): [0-9]* lines of .*start_$board.S" start.summary
    else
        fail "traced reset entry: does not build: $(head -n 3 build.log)"
    fi
fi
# RV32 without the C extension (each trace point's halfword then takes a pad, so that code
# stays aligned) and without A (the count's plain add): the same lines run.
if [ "$board" = rv32 ]; then
    for march in rv32ima rv32i; do
        narrow=(-march=$march -misa-spec=2.2 -mabi=ilp32 -mcmodel=medany -ffreestanding)
        if "$cc" "${narrow[@]}" -c -o start-$march.o "$here/start_$board.S" &&
            "$tlac_cc" --count "$cc" "${narrow[@]}" -Os -ffunction-sections -fdata-sections -nostdlib \
                -Wl,--gc-sections -T "$here/$board.ld" -o $march.elf start-$march.o "$here/$program.c" \
                "$here/board_$board.c" -lgcc 2>build.log; then
            rm -f tlac-target.counts
            run_qemu $march.elf
            check "$march: the program ends well" grep -q 'app: ok' serial.log
            "$report" --lcov $march.info $march.elf tlac-target.counts >/dev/null 2>err.log
            check "$march: status 0 ($(cat err.log))" [ $? -eq 0 ]
            check "$march: the lines run are rv32imac's" \
                diff <(awk '{ print $1, ($2 > 0) }' count.semihosting.lines) <(lines $march.info | awk '{ print $1, ($2 > 0) }')
        else
            fail "$march: does not build: $(head -n 3 build.log)"
        fi
    done
fi
# A target that no kit serves, named as the user picked it: nothing is built.
if [ "$board" = m3 ]; then
    "$tlac_cc" --count "$cc" "${common[@]}" -mbig-endian -c -o be.o "$here/$program.c" 2>err.log
    check "big-endian: status 2" [ $? -eq 2 ]
    check "big-endian: named: $(cat err.log)" grep -q 'does not serve the target arm-none-eabi -mcpu=cortex-m3 -mbig-endian (big-endian' err.log
    check "big-endian: no object" [ ! -e be.o ]
fi

echo "firmware $board: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
