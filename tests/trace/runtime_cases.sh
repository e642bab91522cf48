#!/usr/bin/env bash
# The count kits' runtime must not change the program it is linked into: for each case the
# untraced build of tests/trace/runtime/cases.c (the same program without the runtime) is the
# reference for the exit status and the output, and the counts file must hold whole blocks
# with the right counts. Cases: handlers that chain to the action the runtime set, a 4 KiB
# alternate signal stack, destructors, RLIMIT_FSIZE, chdir, no /proc, TLAC_COUNTS at a FIFO
# (with and without a reader), a symlink, a dangling symlink, a character device, standard
# output (through a link to /proc/self/fd/1 in the test's folder, never /dev/stdout itself,
# which a faulty runtime would replace for the whole machine); runs that add up, one after another and many at once; a traced shared library and
# plugins, one of them dlclose'd, each leaving its own block.
# Exits 77 (skipped) where the architecture's compiler or qemu is missing.
# Usage: runtime_cases.sh ARCH COUNTS_TEXT
set -u
arch=$1
counts_text=$(realpath "$2")
root=$(cd "$(dirname "$0")/../.." && pwd)
here=$root/tests/trace/runtime
. "$root/tests/checks.sh"

run=()
arch_flags=()
concurrent=32
case $arch in
x86_64) prefix='' ;;
aarch64) prefix=aarch64-linux-gnu- run=(qemu-aarch64) ;;
arm) prefix=arm-linux-gnueabihf- run=(qemu-arm) arch_flags=(-marm) ;; # even addresses
riscv64) prefix=riscv64-linux-gnu- run=(qemu-riscv64) ;;
*) echo "usage: runtime_cases.sh x86_64|aarch64|arm|riscv64 COUNTS_TEXT" >&2; exit 2 ;;
esac
if [ "$arch" = x86_64 ] && [ "$(uname -m)" != x86_64 ]; then
    echo "SKIP: x86-64 programs run natively only"; exit 77
fi
cc=${prefix}gcc
for tool in "$cc" "${prefix}nm" "${prefix}readelf" "${run[@]}" mkfifo timeout; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
if [ "${#run[@]}" -gt 0 ]; then
    export QEMU_LD_PREFIX=/usr/${prefix%-}
    concurrent=8 # each one an emulator: fewer, to stay cheap
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir plain

flags=(-O1 -g -Wl,--build-id -Wl,-z,now "${arch_flags[@]}") # bound at start: see cases.c
"$cc" -c -O2 -fPIC -ffreestanding -fno-builtin -fno-stack-protector \
    -fno-tree-loop-distribute-patterns -Wall -Wextra -Werror "${arch_flags[@]}" \
    -o runtime.o "$root/trace/count_runtime.c" || { echo "FAIL: the runtime does not compile"; exit 1; }
# The traced modules carry the runtime each, as tlac-cc links them; the untraced ones do not.
"$cc" "${flags[@]}" -shared -fPIC -DLIBRARY -DVALUE=100 -o libmod.so "$here/module.c" runtime.o &&
    "$cc" "${flags[@]}" -shared -fPIC -DLIBRARY -DVALUE=100 -o plain/libmod.so "$here/module.c" &&
    "$cc" "${flags[@]}" -shared -fPIC -DVALUE=1 -o plugin_a.so "$here/module.c" runtime.o &&
    "$cc" "${flags[@]}" -shared -fPIC -DVALUE=2 -o plugin_b.so "$here/module.c" runtime.o &&
    "$cc" "${flags[@]}" -fPIE -pie -o cases "$here/cases.c" runtime.o -L. -lmod -ldl -Wl,-rpath,"$work" &&
    "$cc" "${flags[@]}" -fPIE -pie -o cases.plain "$here/cases.c" -Lplain -lmod -ldl \
        -Wl,-rpath,"$work/plain" || { echo "FAIL: the test programs do not build"; exit 1; }

# traced ARGS... / untraced ARGS...: one run, at most 10 s, output in t.out and t.err or
# u.out and u.err, the status in $status. The untraced build runs without TLAC_COUNTS.
traced() { { timeout -k 2 10 "${run[@]}" ./cases "$@" >t.out 2>t.err; } 2>/dev/null; status=$?; }
untraced() {
    { env -u TLAC_COUNTS timeout -k 2 10 "${run[@]}" ./cases.plain "$@" >u.out 2>u.err; } 2>/dev/null
    status=$?
}

# same NAME ARGS...: the traced program ends as the untraced one, with the same output.
same() {
    local name=$1 mine reference
    shift
    traced "$@"
    mine=$status
    untraced "$@"
    reference=$status
    if [ "$mine" = "$reference" ] && cmp -s t.out u.out && cmp -s t.err u.err; then
        pass
    else
        fail "$name: status $mine, output '$(tr '\n' ' ' <t.out)' '$(tr '\n' ' ' <t.err)';" \
            "untraced: status $reference, output '$(tr '\n' ' ' <u.out)' '$(tr '\n' ' ' <u.err)'"
    fi
}

# blocks FILE: one line per block: PATH BUILD-ID then ADDRESS COUNT for each record.
blocks() {
    "$counts_text" "$1" | awk '/^magic/ { if (line != "") print line; line = "" }
                               /^build-id/ { id = $2 } /^path/ { path = $2 }
                               /^flags/ { line = path " " id }
                               /^0x/ { line = line " " $1 " " $2 }
                               END { if (line != "") print line }'
}
# block MODULE COUNT...: the line that blocks gives for MODULE's run with these counts.
block() {
    local module=$1 id line symbol
    shift
    id=$("${prefix}readelf" -n "$module" | awk '/Build ID/ { print $3 }')
    line="$(realpath "$module") $id"
    local symbols=(first second records)
    [[ $module == *.so ]] && symbols=(module_first module_second)
    for symbol in "${symbols[@]}"; do
        line+=" $(printf '0x%x' "0x$("${prefix}nm" "$module" | awk -v s="$symbol" '$3 == s { print $1 }')") $1"
        shift
    done
    echo "$line"
}
# holds NAME FILE LINE...: FILE holds exactly these blocks, in any order.
holds() {
    local name=$1 file=$2
    shift 2
    if ! blocks "$file" >got 2>got.err; then
        fail "$name: $file is not whole: $(cat got.err)"
        return
    fi
    printf '%s\n' "$@" | sort >want
    sort got -o got
    if cmp -s got want; then pass; else fail "$name: blocks $(cat got) want $(cat want)"; fi
}

# The program is linked with the traced library, which leaves its block in every run.
library=$(block libmod.so 0 0)
whole=$(block cases 7 11 13) # a run that returned: the destructors' counts are in
killed=$(block cases 7 0 0)  # a run that a signal ended: no destructor ran

# A return from main: stdio's output, and the counts after the destructors.
TLAC_COUNTS=$work/return.counts same "return"
holds "return" return.counts "$whole" "$library"

# Handlers that chain to the action they replaced: the program's handler runs once, and the
# process ends as it does untraced.
for signal in TERM INT USR1 ABRT SEGV; do
    rm -f chain.counts
    TLAC_COUNTS=$work/chain.counts same "chain $signal" chain "$signal"
    holds "chain $signal" chain.counts "$killed" "$library"
done

# A 4 KiB alternate signal stack with a guard page: SIGTERM stays SIGTERM, the counts leave.
TLAC_COUNTS=$work/alt.counts same "altstack" altstack 4096
holds "altstack" alt.counts "$killed" "$library"
# The stack that the runtime's handler and dump take, called by the program's handler on a
# stack of 4 KiB above what the kernel's frame takes on AArch64 (MINSIGSTKSZ, 5 KiB; less than
# 2 KiB elsewhere, where the stack is 4 KiB).
size=4096
[ "$arch" = aarch64 ] && size=$((4096 + 5120))
TLAC_COUNTS=$work/measure.counts traced measure "$size"
mine=$status
untraced measure "$size"
used=$(sed -n 's/^stack //p' t.err)
if [ "$mine" = "$status" ] && [ -n "$used" ] && [ "$used" -gt 0 ] && [ "$used" -le 768 ]; then
    echo "the runtime's handler used $used bytes of the alternate stack"
    pass
else
    fail "measure: status $mine (untraced $status), stack '$used' (want 1 to 768 bytes)"
fi
holds "measure" measure.counts "$killed" "$library"

# TLAC_COUNTS relative, and the default name: where the program started, not where it went.
mkdir elsewhere
TLAC_COUNTS=relative.counts same "chdir" chdir elsewhere
holds "chdir" relative.counts "$whole" "$library"
(unset TLAC_COUNTS; same "chdir, default name" chdir elsewhere)
check "chdir: nothing left in the folder it went to" is_empty <(ls -A elsewhere)
check "chdir: the default name where it started" bash -c 'ls tlac-*.counts >/dev/null'
rm -f tlac-*.counts

# A file size limit the counts file would cross: no SIGXFSZ, nothing torn. The limit's 1 KiB
# is first filled with whole blocks of runs without the limit, up to where the next run's
# blocks (the program's and the library's) no longer fit.
rm -f limit.counts
for ((i = 0; i < 64; ++i)); do
    [ "$(stat -c %s limit.counts 2>/dev/null || echo 0)" -le 1024 ] || break
    cp limit.counts limit.before 2>/dev/null || : >limit.before
    TLAC_COUNTS=$work/limit.counts traced return
done
mv limit.before limit.counts
blocks limit.counts >limit.blocks
(ulimit -f 1 && TLAC_COUNTS=$work/limit.counts same "ulimit -f" return)
if blocks limit.counts >limit.after && [ "$(stat -c %s limit.counts)" -le 1024 ] &&
    [ "$(head -n "$(wc -l <limit.blocks)" limit.after)" = "$(cat limit.blocks)" ]; then
    pass
else
    fail "ulimit -f: the file is not its earlier blocks and whole ones: $(stat -c %s limit.counts) bytes"
fi

# Without /proc (a private mount namespace): TLAC_COUNTS comes from the C library.
if [ "${#run[@]}" -eq 0 ] && unshare -m true 2>/dev/null; then
    unshare -m bash -c "umount -l /proc && TLAC_COUNTS=$work/noproc.counts ./cases return" >/dev/null
    holds "no /proc" noproc.counts "$whole" "$library"
fi

# TLAC_COUNTS at what is not a regular file: written in place, never replaced.
mkfifo fifo
start=$(date +%s%N)
TLAC_COUNTS=$work/fifo same "a FIFO without a reader" return
elapsed=$((($(date +%s%N) - start) / 1000000))
check "a FIFO without a reader: no wait at exit ($elapsed ms for both runs)" [ "$elapsed" -lt 5000 ]
check "a FIFO without a reader stays a FIFO" [ -p fifo ]
# Each module opens the FIFO for its block: the reader sees the end only when this shell,
# which holds it open for writing too, lets go.
cat fifo >from.fifo &
reader=$!
exec 3>fifo
TLAC_COUNTS=$work/fifo same "a FIFO with a reader" return
exec 3>&-
wait "$reader"
holds "a FIFO with a reader" from.fifo "$whole" "$library"
check "a FIFO with a reader stays a FIFO" [ -p fifo ]

# A file that holds something else (a name given by mistake): left as it was.
printf 'int main(void) { return 0; }\n' >source.c
cp source.c source.copy
TLAC_COUNTS=$work/source.c same "a file that is no counts file" return
check "a file that is no counts file is left as it was" cmp -s source.c source.copy

ln -s target.counts link
TLAC_COUNTS=$work/link same "a symlink" return
check "a symlink stays a symlink" [ -L link ]
holds "a symlink: its target" target.counts "$whole" "$library"
ln -s made.counts dangling
TLAC_COUNTS=$work/dangling same "a dangling symlink" return
check "a dangling symlink stays a symlink" [ -L dangling ]
holds "a dangling symlink: its target, made" made.counts "$whole" "$library"

if mknod "$work/null" c 1 3 2>/dev/null; then
    TLAC_COUNTS=$work/null same "a character device" return
    check "a character device stays one" [ -c null ]
fi

# Standard output, a file or a pipe, by a name that opens the descriptor already open (as
# /dev/stdout does; a link of the test's own, so that a runtime that replaced its target could
# only replace that link): the program's own output first, whole, then the block.
ln -s /proc/self/fd/1 stdout
for how in file pipe; do
    if [ "$how" = file ]; then
        TLAC_COUNTS=$work/stdout "${run[@]}" ./cases return >stdout.$how
    else
        TLAC_COUNTS=$work/stdout "${run[@]}" ./cases return | cat >stdout.$how
    fi
    check "standard output, a $how: the program's output first" [ "$(head -c 4 stdout.$how)" = out ]
    tail -c +5 stdout.$how >stdout.$how.counts
    holds "standard output, a $how" stdout.$how.counts "$whole" "$library"
done
check "standard output: the link stays a link" [ -L stdout ]

# Runs that name one file add up: one after another, and many at once.
for i in 1 2 3; do TLAC_COUNTS=$work/runs.counts traced return; done
holds "three runs" runs.counts "$whole" "$library" "$whole" "$library" "$whole" "$library"
for ((i = 0; i < concurrent; ++i)); do
    TLAC_COUNTS=$work/many.counts "${run[@]}" ./cases return >/dev/null &
done
wait
want=()
for ((i = 0; i < concurrent; ++i)); do want+=("$whole" "$library"); done
holds "$concurrent runs at once" many.counts "${want[@]}"

# Every traced module leaves its own block: the program, the library, a plugin dlclose'd
# before the exit and one still loaded; also when SIGTERM ends the process.
modules=("$work/plugin_a.so" "$work/plugin_b.so")
TLAC_COUNTS=$work/modules.counts same "modules" modules "${modules[@]}"
holds "modules" modules.counts "$whole" "$(block libmod.so 3 100)" "$(block plugin_a.so 2 1)" \
    "$(block plugin_b.so 3 2)"
TLAC_COUNTS=$work/term.counts same "modules, SIGTERM" modules-term "${modules[@]}"
holds "modules, SIGTERM" term.counts "$killed" "$(block libmod.so 3 100)" \
    "$(block plugin_a.so 2 1)" "$(block plugin_b.so 3 2)"

echo "runtime cases $arch: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
