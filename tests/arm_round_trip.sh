#!/usr/bin/env bash
# Instruments the ARM example with tlac, assembles, links and runs it under qemu-arm, and
# checks that it computes what the untraced program does and that the trace shows its steps.
# Exits 77 (skipped) where the cross tools or qemu are missing.
# Usage: arm_round_trip.sh TLAC
set -u
tlac=$(realpath "$1")
example=$(cd "$(dirname "$0")/../examples/arm" && pwd)
for tool in arm-linux-gnueabihf-as arm-linux-gnueabihf-ld qemu-arm; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is missing (binutils-arm-linux-gnueabihf, qemu-user)"
        exit 77
    fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
cp "$example/trace.s" .
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

arm-linux-gnueabihf-as -o prog.o "$example/prog.s" && arm-linux-gnueabihf-ld -o prog prog.o ||
    fail "the untraced program does not build"
qemu-arm ./prog
plain=$?

"$tlac" -1 .include -2 trace.s -q <"$example/prog.s" >prog_traced.s || fail "tlac failed"
# The macro goes to as first: it must be defined before its first use.
arm-linux-gnueabihf-as -o prog_traced.o "$example/trace_macro.s" prog_traced.s &&
    arm-linux-gnueabihf-ld -o prog_traced prog_traced.o || fail "the traced program does not build"
qemu-arm ./prog_traced 2>trace.txt
traced=$?

[ "$plain" -eq 55 ] || fail "the untraced program exits with $plain, not 55"
[ "$traced" -eq "$plain" ] || fail "the traced program exits with $traced, the untraced with $plain"
# Traced steps: the two movs at the start, subs ten times, bne once (when it falls through)
# and the mov before the exit; the debug line after svc never runs.
steps=$(wc -l <trace.txt)
[ "$steps" -eq 14 ] || fail "the trace has $steps steps, not 14"
grep -qvE '^step 0x[0-9a-f]{8}$' trace.txt && fail "the trace has lines of another form"
points=$(sort -u trace.txt | wc -l)
[ "$points" -eq 5 ] || fail "the trace passes $points trace points, not 5"
# The loop's trace point repeats ten times in a row.
loop_runs=$(uniq -c trace.txt | awk '$1 == 10' | wc -l)
[ "$loop_runs" -eq 1 ] || fail "no trace point runs ten times in a row"

if [ "$failed" -eq 0 ]; then
    echo "arm round trip: status $traced traced and untraced, $steps traced steps"
fi
exit "$failed"
