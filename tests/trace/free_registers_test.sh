#!/usr/bin/env bash
# The count and hit forms that take two free registers (tlac --free-registers ARCH,
# DEBUG_CODE_FREE R, S) against the forms that save them, under qemu-user:
# - free-live.s, whose registers live across block leaders in each way code reads them,
#   keeps its exit status and output in both forms, and uses the free form where its block
#   writes two registers first;
# - planted faults: a wrong liveness answer (the free form forced at each leader that
#   carries values, .LcaseN_R_S) must change the exit status, every one of them; a kit whose
#   free form counts wrong must be caught by the record-by-record comparison below;
# - a register alias (.req) turns the analysis off;
# - gcc -O0 and -O2 output (bench/loops.c, tests/trace/x86_64/ends.c, tests/trace/ipa-ra.c),
#   with and without --psabi-registers: the same output and status, and the same count in
#   every record, as the saving form;
# - -fipa-ra: on AArch64, gcc keeps ipa-ra.c's values in caller-saved registers across calls to
#   mix(); a trace point in mix() that took two of them (the planted fault of a return that
#   freed every caller-saved register) must change the output.
# Usage: free_registers_test.sh TLAC COUNTS_TEXT ARCH   (ARCH: aarch64 or riscv64)
set -u
tlac=$(realpath "$1")
counts_text=$(realpath "$2")
arch=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/trace/kit_work.sh"
case $arch in
aarch64) triple=aarch64-linux-gnu comment=/ ;;
riscv64) triple=riscv64-linux-gnu comment='#' ;;
*) echo "free_registers_test.sh: no such architecture: $arch"; exit 2 ;;
esac
need_tools "$triple-as" "$triple-ld" "$triple-gcc" "qemu-$arch"
enter_kit_work "$root"
. "$root/tests/checks.sh"
run() { timeout 60 "qemu-$arch" -L "/usr/$triple" "$@"; }
saving=(--leaders --referenced-labels --guard)
free=("${saving[@]}" --free-registers --arch "$arch")
cflags=(-g)
[ "$arch" = aarch64 ] && cflags+=(-fno-jump-tables) # as tlac-cc compiles for the kit
"$triple-gcc" -c -O2 -fPIC -ffreestanding -fno-builtin -fno-stack-protector \
    -fno-tree-loop-distribute-patterns -o runtime.o trace/count_runtime.c ||
    { echo "FAIL: the runtime does not compile"; exit 1; }

# build NAME SOURCE.s: NAME from an assembly file, without the C library.
build() { "$triple-as" -o "$1.o" "$2" && "$triple-ld" -o "$1" "$1.o" runtime.o; }
fixture=$root/tests/trace/$arch/free-live.s
build live "$fixture" || fail "free-live: untraced build"
run ./live >live.out
check "free-live: 0 untraced" [ $? -eq 0 ]
for form in count hit; do
    kit=(--prelude ".include \"trace/$arch/$form.s\"")
    "$tlac" -c "$comment" "${free[@]}" "${kit[@]}" <"$fixture" >live.$form.s
    check "free-live $form: the free form is used" grep -q 'DEBUG_CODE_FREE' live.$form.s
    build live.$form live.$form.s || fail "free-live $form: build"
    TLAC_COUNTS=live.counts run ./live.$form >live.$form.out
    status=$?
    check "free-live $form: every register kept (status $status)" [ $status -eq 0 ]
    check "free-live $form: the same output" cmp live.out live.$form.out
done

# The same code as one function of compiler-like output (between .cfi_startproc and
# .cfi_endproc), with --psabi-registers: its calls follow the psABI, and a jump to a numbered
# label is no tail call.
awk '{ print } /^_start:/ { print "\t.cfi_startproc" } /^fail:/ { armed = 1 }
     armed && /^\t(svc|ecall)/ { print "\t.cfi_endproc"; armed = 0 }' "$fixture" >live-cfi.s
check "free-live within a function: the markers are in place" grep -q cfi_endproc live-cfi.s
"$tlac" -c "$comment" "${free[@]}" --psabi-registers --prelude ".include \"trace/$arch/count.s\"" \
    <live-cfi.s >live-cfi.count.s
build live-cfi live-cfi.count.s || fail "free-live within a function: build"
TLAC_COUNTS=live.counts run ./live-cfi >live-cfi.out
status=$?
check "free-live within a function, --psabi-registers: every register kept (status $status)" [ $status -eq 0 ]

# A wrong answer at each leader that carries values: the free form there, on the registers
# it carries, must be seen.
"$tlac" -c "$comment" "${saving[@]}" --prelude ".include \"trace/$arch/count.s\"" <"$fixture" >live.saving.s
cases=$(grep -oE '^\.Lcase[0-9]+_[0-9]+_[0-9]+:' live.saving.s | tr -d :)
total=0 caught=0
for label in $cases; do
    registers=${label#.Lcase*_}
    awk -v label="$label:" -v pair="${registers/_/, }" '
        $0 == label { armed = 1 }
        armed && $0 == " DEBUG_CODE" { print " DEBUG_CODE_FREE " pair; armed = 0; next }
        { print }' live.saving.s >planted.s
    total=$((total + 1))
    if cmp -s planted.s live.saving.s; then
        fail "planted at $label: no trace point after the label"
        continue
    fi
    build planted planted.s || { fail "planted at $label: build"; continue; }
    (TLAC_COUNTS=planted.counts run ./planted) >/dev/null 2>&1
    if [ $? -ne 0 ]; then caught=$((caught + 1)); else echo "planted at $label: not caught"; fi
done
echo "planted liveness faults: $caught of $total caught"
check "planted liveness faults: $caught of $total caught" [ "$total" -ge 8 -a "$caught" -eq "$total" ]

# A register alias: names that the text alone cannot tell, so no free form anywhere.
first_register=x1
[ "$arch" = riscv64 ] && first_register=a1
{ printf 'carried .req %s\n' "$first_register"; cat "$fixture"; } >alias.s
"$tlac" -c "$comment" "${free[@]}" --prelude ".include \"trace/$arch/count.s\"" <alias.s >alias.traced.s
check "a .req alias: no free form" bash -c "! grep -q DEBUG_CODE_FREE alias.traced.s"

# Compiler output: the same behaviour and counts, record by record, as the saving form.
# compare NAME KIT_FOLDER [OPTION]: builds NAME.saving and NAME.free (with OPTION) and
# compares them.
compare() {
    local name=$1 kitroot=$2 form options
    for form in saving free; do
        options=("${saving[@]}")
        [ $form = free ] && options=("${free[@]}" "${@:3}")
        (cd "$kitroot" && "$tlac" -c "$comment" "${options[@]}" --prelude ".include \"trace/$arch/count.s\"" \
            <"$work/$name.s" >"$work/$name.$form.s" && "$triple-gcc" -g -o "$work/$name.$form" \
            "$work/$name.$form.s" "$work/runtime.o") || return 1
        rm -f "$name.$form.counts"
        TLAC_COUNTS=$name.$form.counts run "./$name.$form" 5 >"$name.$form.out" 2>&1
        echo $? >>"$name.$form.out"
    done
    grep -q 'DEBUG_CODE_FREE' "$name.free.s" || return 2
    cmp -s "$name.saving.out" "$name.free.out" || return 3
    diff -q <("$counts_text" "$name.saving.counts" | awk '/^0x/ { print $2 }') \
        <("$counts_text" "$name.free.counts" | awk '/^0x/ { print $2 }') >/dev/null || return 4
}
for program in "$root/bench/loops.c" "$root/tests/trace/x86_64/ends.c" "$root/tests/trace/ipa-ra.c"; do
    for opt in -O0 -O2; do
        for psabi in "" --psabi-registers; do
            name=$(basename "$program" .c)$opt$psabi
            "$triple-gcc" "${cflags[@]}" $opt -S -o "$name.s" "$program" || { fail "$name: gcc -S"; continue; }
            compare "$name" "$work" $psabi
            status=$?
            check "$name: built and run in both forms" [ $status -ne 1 ]
            check "$name: the free form is used" [ $status -ne 2 ]
            check "$name: the same output and status" [ $status -ne 3 ]
            check "$name: the same count in every record" [ $status -ne 4 ]
        done
    done
done
if [ "$arch" = aarch64 ]; then
    name=ipa-ra-O2--psabi-registers
    awk '/^mix:/ { inside = 1 } /\.size[ \t]+mix,/ { inside = 0 }
         inside && /^ DEBUG_CODE/ { print " DEBUG_CODE_FREE 1, 2"; next } { print }' \
        $name.free.s >planted-ipa.s
    check "the planted -fipa-ra fault is in place" bash -c "! cmp -s $name.free.s planted-ipa.s"
    "$triple-gcc" -g -o planted-ipa planted-ipa.s runtime.o &&
        TLAC_COUNTS=planted-ipa.counts run ./planted-ipa 5 >planted-ipa.out 2>&1
    echo $? >>planted-ipa.out
    check "the planted -fipa-ra fault is caught" bash -c "! cmp -s $name.saving.out planted-ipa.out"
fi

# A kit whose free form adds 2: the comparison must see it.
mkdir -p wrong
cp -r trace wrong/trace
if [ "$arch" = aarch64 ]; then
    sed -i 's/0x91000400 | (\\s << 5) | \\s/0x91000800 | (\\s << 5) | \\s/' wrong/trace/aarch64/count.s
else
    sed -i '/DEBUG_CODE_FREE/,/\.endm/ s/li\tx\\s, 1/li\tx\\s, 2/' wrong/trace/riscv64/count.s
fi
check "the planted kit fault is in place" bash -c "! cmp -s trace/$arch/count.s wrong/trace/$arch/count.s"
cp loops-O2.s wrong-O2.s
compare wrong-O2 "$work/wrong"
status=$?
echo "a free form that counts wrong: compare status $status (4: the counts differ)"
check "a free form that counts wrong is caught" [ $status -eq 4 ]
echo "free_registers $arch: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
