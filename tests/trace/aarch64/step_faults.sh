#!/usr/bin/env bash
# The AArch64 step routine when its write fails or falls short, made to happen exactly:
# prog.s, traced in the step form, runs under gdb-multiarch through qemu's gdb stub, which
# makes the routine's write system call fail or write less, every third time, as a kernel
# may (step_stderr.sh provokes the first two for real, with a full pipe):
#   eintr    skipped, x0 = -EINTR: the routine must write the line again
#   eagain   skipped, x0 = -EAGAIN: it must wait with ppoll (a real one), then write again
#   short    x2 = 5: 5 bytes written; it must write the rest
#   ebadf    skipped, x0 = -EBADF every time: it must drop the step and go on
# The program checks its registers, flags, stack and sp across every trace point and must
# print "sum 55 ok" and end with status 55, as it does untraced; its standard error must be
# the steps of a run without faults, line for line (none for ebadf).
# Exits 77 (skipped) where the tools are missing.
# Usage: step_faults.sh TLAC
set -u
tlac=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
. "$root/tests/trace/kit_work.sh"
. "$root/tests/trace/gdb_stub.sh"
need_tools aarch64-linux-gnu-as aarch64-linux-gnu-ld aarch64-linux-gnu-objdump qemu-aarch64 gdb-multiarch
enter_kit_work "$root"
failed=0

"$tlac" -c / --labels --prelude '.include "trace/aarch64/macro.s"' -1 .include -2 trace/aarch64/step.s -q \
    <"$here/prog.s" >prog.s && aarch64-linux-gnu-as -o prog.o prog.s && aarch64-linux-gnu-ld -o prog prog.o ||
    { echo "FAIL: the test program does not build"; exit 1; }
# The routine's write: the last "mov x8, #64" and svc of the program (the routine is
# included at its end).
svc=$(aarch64-linux-gnu-objdump -d prog |
    awk '/\td2800808 / { w = 1; next } w && /\td4000001 / { sub(":", "", $1); a = $1 } { w = 0 } END { print a }')
[ -n "$svc" ] || { echo "FAIL: no write system call in the routine"; exit 1; }

timeout 60 qemu-aarch64 ./prog >clean.out 2>clean.err
[ $? -eq 55 ] && [ "$(cat clean.out)" = "sum 55 ok" ] || { echo "FAIL: the traced program fails without faults"; exit 1; }

# run MODE: prog under gdb with MODE's fault; prints the program's status.
run() {
    local action every=3
    case $1 in
    eintr) action='set $x0 = -4
set $pc = $pc + 4' ;;
    eagain) action='set $x0 = -11
set $pc = $pc + 4' ;;
    short) action='set $x2 = 5' ;;
    ebadf) action='set $x0 = -9
set $pc = $pc + 4' every=1 ;;
    esac
    cat >"$1.gdb" <<GDB
set pagination off
set confirm off
set architecture aarch64
target remote :0
set \$n = 0
break *0x$svc
commands
silent
set \$n = \$n + 1
if \$n % $every == 0
$action
end
continue
end
continue
GDB
    # The stub waits for gdb; a port that another run holds fails fast, and another is tried.
    local try port
    for try in 1 2 3 4 5; do
        port=$((20000 + (RANDOM % 20000)))
        sed -i "s/^target remote :.*/target remote :$port/" "$1.gdb"
        timeout 60 qemu-aarch64 -g "$port" ./prog >"$1.out" 2>"$1.err" &
        local pid=$!
        if wait_listening "$port" "$pid" && timeout 60 gdb-multiarch -q -batch -x "$1.gdb" prog >"$1.gdb.log" 2>&1 &&
            grep -q 'exited with code' "$1.gdb.log"; then
            wait "$pid"
            echo $?
            return
        fi
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    echo "none"
}

for mode in eintr eagain short ebadf; do
    status=$(run "$mode")
    want=clean.err
    [ "$mode" = ebadf ] && want=/dev/null
    if [ "$status" != 55 ] || ! cmp -s clean.out "$mode.out"; then
        echo "FAIL: $mode: status $status, output $(head -c 40 "$mode.out")"
        failed=1
    elif ! cmp -s "$want" "$mode.err"; then
        echo "FAIL: $mode: $(wc -l <"$mode.err") lines of steps, not the $(wc -l <"$want") of a run without faults"
        failed=1
    else
        echo "$mode: status 55, $(wc -l <"$mode.err") steps as without faults"
    fi
done
exit "$failed"
