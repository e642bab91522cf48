#!/usr/bin/env bash
# The RISC-V step kit when standard error is a slow pipe: no step may be lost when a signal
# interrupts a blocked write (EINTR) or when standard error is non-blocking and full
# (EAGAIN). stderr-spin.s is traced, stderr-driver.s (untraced) sets standard error up and
# calls it; the reader sleeps first, so the pipe fills and the writes block or fail.
# Exits 77 (skipped) where the tools are missing.
# Usage: step_stderr.sh TLAC
set -u
tlac=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
. "$root/tests/trace/kit_work.sh"
need_tools riscv64-linux-gnu-as riscv64-linux-gnu-ld qemu-riscv64
enter_kit_work "$root"
failed=0

"$tlac" -c '#' --labels --prelude '.include "trace/riscv64/macro.s"' \
    -1 .include -2 trace/riscv64/step.s -q <"$here/stderr-spin.s" >spin.s &&
    riscv64-linux-gnu-as -o spin.o spin.s &&
    riscv64-linux-gnu-as -o driver.o "$here/stderr-driver.s" &&
    riscv64-linux-gnu-ld -o spin spin.o driver.o || { echo "FAIL: the test program does not build"; exit 1; }

want=10002
for mode in q i n b; do
    # The reader starts after 0.3 s: by then the pipe (64 KiB, about 2,700 steps) is full.
    timeout 60 qemu-riscv64 ./spin "$mode" 2>&1 >/dev/null | { sleep 0.3; cat >"steps.$mode"; }
    status=${PIPESTATUS[0]}
    [ "$status" -eq 0 ] || { echo "FAIL: mode $mode: status $status"; failed=1; }
    steps=$(grep -cE '^step 0x[0-9a-f]{16}$' "steps.$mode")
    lines=$(wc -l <"steps.$mode")
    if [ "$steps" -ne "$want" ] || [ "$lines" -ne "$want" ]; then
        echo "FAIL: mode $mode: $steps well-formed steps in $lines lines, not $want"
        failed=1
    else
        echo "mode $mode: $steps steps"
    fi
done
exit "$failed"
