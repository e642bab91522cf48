#!/usr/bin/env bash
# The x86-64 count kit's one-instruction form (addq $1, counter(%rip), where tlac --flags-dead
# says that no instruction can read the status flags before they are written again) against
# its safe form: the same program behaviour and the same count in every record. Hand-written
# flows that carry the flags across a block's first instruction (a jump, a call, a return,
# CF through inc, a loop, an indirect jump) must keep their exit status; gcc -O2 and -O0 output,
# with the psABI rule, must give every record the safe form's count.
# Usage: flags_dead_test.sh TLAC COUNTS_TEXT
set -u
tlac=$(realpath "$1")
counts_text=$(realpath "$2")
root=$(cd "$(dirname "$0")/../../.." && pwd)
cases=$root/tests/trace/x86_64
[ "$(uname -m)" = x86_64 ] || { echo "SKIP: x86-64 programs run natively only"; exit 77; }
. "$root/tests/trace/kit_work.sh"
need_tools gcc as ld
enter_kit_work "$root"
. "$root/tests/checks.sh"
gcc -c -O2 -fPIC -ffreestanding -fno-builtin -fno-stack-protector -fno-tree-loop-distribute-patterns \
    -o runtime.o trace/count_runtime.c || { echo "FAIL: the runtime does not compile"; exit 1; }
safe=(--leaders --referenced-labels)
fast=(--leaders --referenced-labels --flags-dead DEBUG_CODE_FLAGS_DEAD)
kit=(--prelude '.include "trace/x86_64/count.s"')

# Hand-written: every flow above; neither the psABI nor a wrong answer may lose a flag.
as -o live.o "$cases/flags-live.s" && ld -o live live.o
./live
check "flags-live: 0 untraced" [ $? -eq 0 ]
"$tlac" -c '#' "${fast[@]}" "${kit[@]}" <"$cases/flags-live.s" >live.fast.s
check "flags-live: the one-instruction form is used" grep -q 'DEBUG_CODE_FLAGS_DEAD' live.fast.s
as -o live.fast.o live.fast.s && ld -o live.fast live.fast.o runtime.o
TLAC_COUNTS=live.counts timeout 10 ./live.fast
status=$?
check "flags-live: every flag kept (status $status)" [ $status -eq 0 ]

# Compiler output: the same counts, record by record, as the safe form.
for program in "$cases/ends.c" "$root/bench/loops.c"; do
    for opt in -O0 -O2; do
        name=$(basename "$program" .c)$opt
        gcc -g $opt -S -o $name.s "$program" || { fail "$name: gcc -S"; continue; }
        for form in safe fast; do
            options=("${safe[@]}")
            [ $form = fast ] && options=("${fast[@]}" --psabi-flags)
            "$tlac" -c '#' "${options[@]}" "${kit[@]}" <$name.s >$name.$form.s &&
                gcc -g -o $name.$form $name.$form.s runtime.o || { fail "$name $form: build"; continue; }
            TLAC_COUNTS=$name.$form.counts ./$name.$form >$name.$form.out 2>&1
            echo $? >>$name.$form.out
        done
        check "$name: the fast form is used" grep -q 'DEBUG_CODE_FLAGS_DEAD' $name.fast.s
        check "$name: the same behaviour" cmp $name.safe.out $name.fast.out
        check "$name: the same count in every record" diff \
            <("$counts_text" $name.safe.counts | awk '/^0x/ { print $2 }') \
            <("$counts_text" $name.fast.counts | awk '/^0x/ { print $2 }')
    done
done
echo "flags_dead: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
