#!/usr/bin/env bash
# The ARM count and hit kits with no OS: examples/arm/bare-metal.s, traced with
# --before, is built for a Cortex-M3 (arm-none-eabi-gcc, our own vector table and linker
# script) and run under qemu-system-arm -M mps2-an385, halted, with gdb-multiarch attached
# to QEMU's gdb stub on the loopback address. The program turns on the trap for unaligned
# accesses and stops at done; trace/arm/dump-counts.gdb then writes the counts from the
# target's RAM, which must be the counts written beside each line of the source ("@ = N"),
# with the image's build ID, machine 40 and bias 0.
# Exits 77 (skipped) where qemu-system-arm, gdb-multiarch or arm-none-eabi-gcc is missing.
# Usage: bare_metal_test.sh TLAC COUNTS_TEXT
set -u
tlac=$(realpath "$1")
counts_text=$(realpath "$2")
root=$(cd "$(dirname "$0")/../../.." && pwd)
. "$root/tests/checks.sh"
. "$root/tests/trace/gdb_stub.sh"
for tool in qemu-system-arm gdb-multiarch arm-none-eabi-gcc arm-none-eabi-addr2line \
    arm-none-eabi-readelf; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
work=$(mktemp -d)
qemu=
trap '[ -z "$qemu" ] || kill "$qemu" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1
cp -r "$root/trace" trace

# The counts by hand: "bare-metal.s:LINE N" for each line that ends in "@ = N".
awk '{ if (match($0, /@ = [0-9]+/)) print "bare-metal.s:" NR, substr($0, RSTART + 4, RLENGTH - 4) }' \
    "$root/examples/arm/bare-metal.s" | sort >want.lines
check "bare metal: the source gives counts" [ "$(wc -l <want.lines)" -gt 10 ]

# run IMAGE COUNTS: runs IMAGE until done (or a fault) and dumps its counts to COUNTS; prints
# where it stopped and r2. A port taken by someone else makes qemu stop at once: try another.
run() {
    local image=$1 out=$2 port try
    for try in 1 2 3 4 5; do
        port=$((20000 + RANDOM % 40000))
        qemu-system-arm -M mps2-an385 -nographic -S -gdb "tcp:127.0.0.1:$port" \
            -kernel "$image" </dev/null >qemu.log 2>&1 &
        qemu=$!
        wait_listening "$port" "$qemu" && break
        kill "$qemu" 2>/dev/null
        wait "$qemu"
        qemu=
    done
    [ -n "$qemu" ] || { echo "qemu-system-arm does not start: $(head -n 3 qemu.log)"; return; }
    timeout 60 gdb-multiarch -batch -nx -x trace/arm/dump-counts.gdb \
        -ex "target remote 127.0.0.1:$port" -ex 'break done' -ex 'break fault' -ex continue \
        -ex 'info symbol $pc' -ex 'printf "r2 %d\n", $r2' \
        -ex "tlac-dump-counts $out" -ex kill "$image" >gdb.out 2>&1
    grep -E ' in section |^r2 |^tlac-dump' gdb.out
    kill "$qemu" 2>/dev/null
    wait "$qemu" 2>/dev/null
    qemu=
}

for form in count hit; do
    "$tlac" -c @ --it-blocks --before --labels --line-markers bare-metal.s \
        --prelude ".set TLAC_BEFORE, 1; .include \"trace/arm/$form.s\"" <"$root/examples/arm/bare-metal.s" >"$form.s"
    if ! { arm-none-eabi-gcc -g -c -o "$form.o" "$form.s" &&
        arm-none-eabi-gcc -nostdlib -Wl,--build-id -T "$root/examples/arm/bare-metal.ld" -o "$form.elf" "$form.o"; } \
        2>build.log; then
        fail "bare metal $form: does not build: $(head -n 3 build.log)"
        continue
    fi
    run "$form.elf" "$form.counts" >run.log
    check "bare metal $form: stops at done with r2 = 1 (no fault): $(tr '\n' ' ' <run.log)" \
        grep -qz 'done in section .text.r2 1' run.log
    [ -s "$form.counts" ] || { fail "bare metal $form: no counts file"; continue; }
    "$counts_text" "$form.counts" >"$form.txt" || { fail "bare metal $form: not a counts file"; continue; }
    id=$(arm-none-eabi-readelf -n "$form.elf" | sed -n 's/^ *Build ID: //p')
    check "bare metal $form: the build ID $id" grep -qx "build-id $id" "$form.txt"
    check "bare metal $form: machine 40, bias 0" \
        bash -c "grep -qx 'machine 40' '$form.txt' && grep -qx 'bias 0x0' '$form.txt'"
    awk '/^0x/ { print $1 }' "$form.txt" | arm-none-eabi-addr2line -e "$form.elf" |
        sed 's#.*/##' | paste -d ' ' - <(awk '/^0x/ { print $2 }' "$form.txt") | sort >"$form.lines"
    if [ "$form" = count ]; then
        check "bare metal count: the counts by hand" cmp -s want.lines count.lines ||
            diff want.lines count.lines | head -n 6
    else
        check "bare metal hit: every line run is hit" \
            cmp -s <(awk '{ print $1, 1 }' want.lines) hit.lines
    fi
done

# A linker script with no line for tlac_counts (a vendor's): ld places it after .data with its
# image in flash, nothing copies it, and its records hold no address. gdb's dump refuses it.
sed '/^ *tlac_counts :/d' "$root/examples/arm/bare-metal.ld" |
    sed 's/\.data : { \*(\.data\*) } > RAM/.data : { *(.data*) } > RAM AT > CODE/' >vendor.ld
if arm-none-eabi-gcc -nostdlib -Wl,--build-id -T vendor.ld -o vendor.elf count.o 2>build.log; then
    rm -f vendor.counts
    run vendor.elf vendor.counts >run.log
    check "vendor script: no counts file from records never copied" [ ! -e vendor.counts ]
    check "vendor script: gdb says why" grep -q 'never copied' gdb.out
else
    fail "vendor script: does not link: $(head -n 3 build.log)"
fi

echo "bare metal: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
