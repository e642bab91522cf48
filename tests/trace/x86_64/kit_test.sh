#!/usr/bin/env bash
# The x86-64 kit where programs make it hard:
# - the AC flag set (ac.s): no form of the kit may make an unaligned access;
# - the step routine's writes (io.c around the traced io-work.s), into a pipe that its reader
#   leaves full for a while: under a flood of signals without SA_RESTART (EINTR), and with
#   standard error non-blocking (EAGAIN). Both must deliver every step, in order, as a run
#   into a file does;
# - a flood of signals around the count and hit forms;
# - the kit's files finding each other (far.s, exit.s) by the working directory or -I;
# - 32-bit and 16-bit code, where a trace point must fail to assemble.
# Usage: kit_test.sh TLAC
set -u
tlac=$(realpath "$1")
root=$(cd "$(dirname "$0")/../../.." && pwd)
cases=$root/tests/trace/x86_64

[ "$(uname -m)" = x86_64 ] || { echo "SKIP: x86-64 programs run natively only"; exit 77; }
. "$root/tests/trace/kit_work.sh"
need_tools gcc as ld

enter_kit_work "$root"
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

step_tlac() { "$tlac" -c '#' --labels --prelude '.include "trace/x86_64/macro.s"' -1 .include -2 trace/x86_64/step.s -q; }
form_tlac() { "$tlac" -c '#' --labels --prelude ".include \"trace/x86_64/$1.s\""; }

check_kit_includes x86_64 as macro count hit

# A trace point in 32-bit or 16-bit code would decode as other instructions: it must not
# assemble. The REX prefix that starts each form's trace point (and the exit hook) stops it.
for mode in code32 code16; do
    for form in macro count hit; do
        printf '\t.%s\n\tnop\n\tDEBUG_CODE\n' "$mode" >"$mode.s"
        if as -o "$mode.o" "trace/x86_64/$form.s" "$mode.s" 2>"$mode.log"; then
            fail "$form.s: a trace point after .$mode assembles"
        elif ! grep -q 'only supported in 64-bit mode' "$mode.log"; then
            fail "$form.s: after .$mode: $(head -n 2 "$mode.log")"
        fi
    done
    printf '\t.%s\n\tsyscall\n' "$mode" >"$mode-syscall.s"
    as -o "$mode.o" trace/x86_64/count.s "$mode-syscall.s" 2>/dev/null &&
        fail "count.s: a hooked syscall after .$mode assembles"
done

runtime=()
if gcc -c -O2 -fPIC -ffreestanding -fno-builtin -fno-stack-protector \
    -fno-tree-loop-distribute-patterns -o runtime.o trace/count_runtime.c; then
    runtime=(runtime.o)
else
    fail "the runtime does not compile"
fi

# The AC flag. The probe shows that this machine faults on an unaligned access with AC set.
as -o ac.o "$cases/ac.s" && ld -o ac ac.o || { echo "FAIL: ac.s does not build"; exit 1; }
bash -c './ac probe; exit $?' 2>/dev/null
if [ $? -ne 135 ]; then
    echo "ac: this machine does not fault on unaligned accesses with AC set: not checked"
else
    for form in step count hit; do
        if [ "$form" = step ]; then step_tlac; else form_tlac "$form"; fi <"$cases/ac.s" >"ac-$form.s"
        as -o "ac-$form.o" "ac-$form.s" && ld -o "ac-$form" "ac-$form.o" "${runtime[@]}" ||
            { fail "ac $form: does not build"; continue; }
        TLAC_COUNTS=$work/ac.counts ./"ac-$form" 2>"ac-$form.err"
        status=$?
        [ "$status" -eq 0 ] || fail "ac $form: exits with $status (135 is SIGBUS)"
    done
    steps=$(grep -c '^step 0x' ac-step.err)
    [ "$steps" -eq 30 ] || fail "ac step: $steps steps, not 30"
    [ "$failed" -eq 0 ] && echo "ac: the step, count and hit forms run with AC set"
fi

# The count form's atomic variant (as --defsym TLAC_ATOMIC=1) on prog.s, which checks every
# register, the flags and the red zone across trace points.
form_tlac count <"$cases/prog.s" >prog-atomic.s
if as --defsym TLAC_ATOMIC=1 -o prog-atomic.o prog-atomic.s && ld -o prog-atomic prog-atomic.o "${runtime[@]}"; then
    out=$(TLAC_COUNTS=$work/prog.counts ./prog-atomic)
    status=$?
    if [ "$status" -eq 55 ] && [ "$out" = "sum 55, faults ........" ]; then
        echo "prog atomic: every register, flag and the red zone held"
    else
        fail "prog atomic: status $status, $out"
    fi
else
    fail "prog atomic: does not build"
fi

# Signals: the count (plain and atomic) and hit forms around a loop that keeps values in registers and the red
# zone, under a flood of signals (signals.c). Each signal frame lands just below the red zone
# of the stack pointer of the moment: a trace point that kept something below the program's
# red zone without moving %rsp first would find it overwritten (a planted one that spills %rax
# at -256(%rsp) loses it about every round; one at -136 survives here by the luck of the
# frame's alignment, so this does not prove that slot unsafe).
if [ "${#runtime[@]}" -eq 1 ]; then
    for form in count:3000000 atomic:1000000 hit:30000000; do
        rounds=${form#*:}
        form=${form%:*}
        atomic=()
        [ "$form" = atomic ] && atomic=(-Wa,--defsym,TLAC_ATOMIC=1)
        if [ "$form" = atomic ]; then form_tlac count; else form_tlac "$form"; fi \
            <"$cases/signal-work.s" >"signal-work-$form.s"
        gcc -c -o "signal-work-$form.o" "${atomic[@]}" "signal-work-$form.s" &&
            gcc -O2 -o "signals-$form" "$cases/signals.c" "signal-work-$form.o" runtime.o ||
            { fail "signals $form: does not build"; continue; }
        out=$(TLAC_COUNTS=$work/signals.counts "./signals-$form" "$rounds")
        status=$?
        if [ "$status" -ne 0 ] || [ "$out" != "faults 0, 1000 signals or more" ]; then
            fail "signals $form: status $status, $out"
        else
            echo "signals $form: $rounds rounds or more, under 1000 signals or more, nothing lost"
        fi
    done
fi

# The step routine's writes. io-work.s takes 3n + 3 steps for io_work(n), n = 3000 in io.c.
step_tlac <"$cases/io-work.s" >io-work-traced.s
gcc -c -o io-work.o io-work-traced.s && gcc -no-pie -o io "$cases/io.c" io-work.o ||
    { echo "FAIL: io does not build"; exit 1; }
./io plain >plain.out 2>plain.err || fail "io plain: status $?"
steps=$(grep -c '^step 0x' plain.err)
[ "$steps" -eq 9003 ] || fail "io plain: $steps steps into a file, not 9003"
for mode in eintr nonblock; do
    # The reader sleeps first: the pipe fills and the writes block, or fail with EAGAIN.
    ./io "$mode" 2>&1 >"$mode.out" | { sleep 0.3; cat >"$mode.err"; }
    status=${PIPESTATUS[0]}
    [ "$status" -eq 0 ] || fail "io $mode: status $status"
    if cmp -s plain.err "$mode.err"; then
        echo "io $mode: all $steps steps, in order"
    else
        fail "io $mode: $(grep -c '^step 0x' "$mode.err") steps, not the $steps written into a file"
    fi
done
grep -q ' with signals$' eintr.out || fail "io eintr: no signal came"

[ "$failed" -eq 0 ] && echo "x86_64: the kit holds with AC set, under signals, EINTR and EAGAIN"
exit "$failed"
