#!/usr/bin/env bash
# The AArch64 step kit when standard error is a slow pipe: no step may be lost when a signal
# interrupts a blocked write (EINTR) or when standard error is non-blocking and full
# (EAGAIN). stderr-spin.s is traced, stderr-driver.s (untraced) sets standard error up and
# calls it; the reader sleeps first, so the pipe fills and the writes block or fail. (The
# routine before these mends lost 2,339 and 45,329 of the 50,001 steps here.)
# Exits 77 (skipped) where the tools are missing.
# Usage: step_stderr.sh TLAC
set -u
tlac=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
. "$root/tests/trace/kit_work.sh"
need_tools aarch64-linux-gnu-as aarch64-linux-gnu-ld qemu-aarch64
enter_kit_work "$root"
failed=0

"$tlac" -c / --labels --prelude '.include "trace/aarch64/macro.s"' \
    -1 .include -2 trace/aarch64/step.s -q <"$here/stderr-spin.s" >spin.s &&
    aarch64-linux-gnu-as -o spin.o spin.s &&
    aarch64-linux-gnu-as -o driver.o "$here/stderr-driver.s" &&
    aarch64-linux-gnu-ld -o spin spin.o driver.o || { echo "FAIL: the test program does not build"; exit 1; }

want=50001
for mode in q i n b; do
    # The reader starts after 0.5 s: by then the pipe (64 KiB, about 4,700 steps) is full.
    timeout 60 qemu-aarch64 ./spin "$mode" 2>&1 >/dev/null | { sleep 0.5; cat >"steps.$mode"; }
    status=${PIPESTATUS[0]}
    [ "$status" -eq 0 ] || { echo "FAIL: mode $mode: status $status"; failed=1; }
    steps=$(grep -cE '^step 0x[0-9a-f]+$' "steps.$mode")
    lines=$(wc -l <"steps.$mode")
    if [ "$steps" -ne "$want" ] || [ "$lines" -ne "$want" ]; then
        echo "FAIL: mode $mode: $steps well-formed steps in $lines lines, not $want"
        failed=1
    else
        echo "mode $mode: $steps steps"
    fi
done
exit "$failed"
