#!/usr/bin/env bash
# The count kits' runtime (trace/count_runtime.c) on one architecture: a program with records
# of its own in the table, linked with the runtime, ends each way (a return from main, exit,
# abort, a fault, a signal, the exit system call without the C library) and must end as it
# does without the runtime, leaving one whole counts file with the right addresses (link-time,
# for a PIE too), counts, machine and build ID, under the name that TLAC_COUNTS gives.
# Exits 77 (skipped) where the architecture's compiler or qemu is missing.
# Usage: runtime_test.sh ARCH COUNTS_TEXT
set -u
arch=$1
counts_text=$(realpath "$2")
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/checks.sh"

run=()
case $arch in
x86_64) prefix='' machine=62 ;;
aarch64) prefix=aarch64-linux-gnu- machine=183 run=(qemu-aarch64) ;;
arm) prefix=arm-linux-gnueabihf- machine=40 run=(qemu-arm) ;;
riscv64) prefix=riscv64-linux-gnu- machine=243 run=(qemu-riscv64) ;;
*) echo "usage: runtime_test.sh x86_64|aarch64|arm|riscv64 COUNTS_TEXT" >&2; exit 2 ;;
esac
if [ "$arch" = x86_64 ] && [ "$(uname -m)" != x86_64 ]; then
    echo "SKIP: x86-64 programs run natively only"; exit 77
fi
cc=${prefix}gcc
for tool in "$cc" "${prefix}nm" "${prefix}readelf" "${run[@]}"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0

"$cc" -c -O2 -fPIC -ffreestanding -fno-builtin -fno-stack-protector \
    -fno-tree-loop-distribute-patterns -Wall -Wextra -Werror \
    -o runtime.o "$root/trace/count_runtime.c" || { echo "FAIL: the runtime does not compile"; exit 1; }

# Cross programs find their libraries in the cross sysroot; the non-PIE ones are static.
static=()
if [ "${#run[@]}" -gt 0 ]; then
    static=(-static)
    export QEMU_LD_PREFIX=/usr/${prefix%-}
fi
build() { # NAME FLAGS...: NAME with the runtime, NAME.plain without
    local name=$1
    shift
    "$cc" -O1 -g -Wl,--build-id "$@" -o "$name" "$root/tests/trace/runtime/prog.c" runtime.o &&
        "$cc" -O1 -g -Wl,--build-id "$@" -o "$name.plain" "$root/tests/trace/runtime/prog.c" \
            $( [[ " $* " == *" -DNO_LIBC "* ]] && echo runtime.o )
}
build pie -fPIE -pie || { echo "FAIL: build pie"; exit 1; }
build nopie -fno-PIE -no-pie "${static[@]}" || { echo "FAIL: build nopie"; exit 1; }
# Without the C library nothing sets RISC-V's gp: the program's own code must not lean on it
# (the runtime sees to its own).
norelax=()
[ "$arch" = riscv64 ] && norelax=(-mno-relax)
build nolibc -DNO_LIBC -nostdlib -static -fno-PIE -no-pie "${norelax[@]}" || { echo "FAIL: build nolibc"; exit 1; }

# check PROGRAM FILE: the counts file of one run of PROGRAM: one block, naming PROGRAM by its
# absolute path.
check_file() {
    local program=$1 file=$2 id want path
    "$counts_text" "$file" >text || { fail "$program: $file is not a whole counts file"; return; }
    id=$("${prefix}readelf" -n "$program" | awk '/Build ID/ { print $3 }')
    path=$(realpath "$program")
    want=$(printf 'magic TLACCNT2\nheader %s\nmachine %s\nbuild-id %s\nrecords 3' \
        $(((40 + ${#id} / 2 + ${#path} + 7) / 8 * 8)) "$machine" "$id")
    [ "$(head -n 5 text)" = "$want" ] || fail "$program: header: $(head -n 5 text | tr '\n' ' ')"
    [ "$(sed -n 7p text)" = "path $path" ] || fail "$program: $(sed -n 7p text), want path $path"
    [ "$(grep -c '^magic' text)" = 1 ] || fail "$program: $(grep -c '^magic' text) blocks, want 1"
    local first second records
    first=$("${prefix}nm" "$program" | awk '$3 == "first" { print "0x" $1 }')
    second=$("${prefix}nm" "$program" | awk '$3 == "second" { print "0x" $1 }')
    records=$("${prefix}nm" "$program" | awk '$3 == "records" { print "0x" $1 }')
    want=$(printf '%s 7\n%s 1099511627776\n%s 0' "$((first))" "$((second))" "$((records))")
    # A Thumb function's address has its lowest bit set; the symbol table's does not.
    local thumb=0
    [ "$arch" = arm ] && thumb=1
    got=$(tail -n 3 text | while read -r address count; do echo "$((address & ~thumb)) $count"; done)
    [ "$got" = "$want" ] || fail "$program: records: $(tail -n 3 text | tr '\n' ' ') (want $first $second $records)"
}

# run_way PROGRAM WAY STATUS: PROGRAM ends with STATUS, as its plain build does, and leaves
# exactly one counts file, named by TLAC_COUNTS with %p expanded.
run_way() {
    local program=$1 way=$2 status=$3 got plain
    rm -rf out && mkdir out
    { TLAC_COUNTS=out/c-%p-%%.counts "${run[@]}" "./$program" "$way"; } >/dev/null 2>&1
    got=$?
    { "${run[@]}" "./$program.plain" "$way"; } >/dev/null 2>&1
    plain=$?
    [ "$got" = "$status" ] && [ "$plain" = "$status" ] ||
        fail "$program $way: status $got, without the runtime $plain, want $status"
    local files=(out/*)
    if [ "${#files[@]}" -ne 1 ] || ! [[ ${files[0]} =~ ^out/c-[0-9]+-%\.counts$ ]]; then
        fail "$program $way: files ${files[*]}"
        return
    fi
    check_file "$program" "${files[0]}"
}

for program in pie nopie; do
    run_way "$program" return 5
    run_way "$program" exit 4
    run_way "$program" abort 134
    run_way "$program" segv 139
    run_way "$program" term 143
done
run_way nolibc '' 3

# A signal that the program inherited as ignored stays ignored.
rm -rf out && mkdir out
(trap '' TERM && TLAC_COUNTS=out/c.counts exec "${run[@]}" ./nopie ignored)
status=$?
[ "$status" = 6 ] || fail "an ignored SIGTERM: status $status, want 6"
[ -f out/c.counts ] && check_file nopie out/c.counts

# Without TLAC_COUNTS: tlac-PID.counts in the working directory.
rm -rf out && mkdir out
(cd out && env -u TLAC_COUNTS "${run[@]}" ../nopie >/dev/null)
files=(out/*)
[ "${#files[@]}" -eq 1 ] && [[ ${files[0]} =~ ^out/tlac-[0-9]+\.counts$ ]] ||
    fail "without TLAC_COUNTS: files ${files[*]}"

# A folder that cannot be written: no file, and the program's status is untouched.
TLAC_COUNTS=/nonexistent/c.counts "${run[@]}" ./nopie exit >/dev/null 2>&1
status=$?
[ "$status" = 4 ] || fail "an unwritable counts file changed the status to $status"

[ "$failed" -eq 0 ] && echo "runtime $arch: all passed"
exit "$failed"
