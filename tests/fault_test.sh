#!/usr/bin/env bash
# shellcheck disable=SC2016 # the single-quoted scripts are expanded by the shell that runs them
# Runs the real tlac binary with its system calls failed, interrupted and shortened by an
# LD_PRELOAD shim (tests/fault/fault_shim.cpp), under a flood of signals, and under memory and
# process limits. Every run must give the exact output, or the right message, status and an exact
# prefix of the output.
# Usage: fault_test.sh TLAC SHIM
set -u
tlac=$1
shim=${2:-}
if [ -z "$shim" ] || [ ! -f "$shim" ]; then
    echo "fault: no shim at '$shim': skipped"
    exit 77
fi
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/checks.sh
. "$here/checks.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
skipped=0
# The shim comes before a sanitizer runtime in the list of libraries; that is meant.
export ASAN_OPTIONS=verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}
options=(-1 .include -2 trace.s -q -f)
seconds=10 # per run: a loop that spins on a failing call is a failure, not a hang

skip() {
    skipped=$((skipped + 1))
    echo "skipped: $*"
}
says() { printf '%s\n' "$2" | cmp -s "$1" -; } # FILE holds the one line TEXT
# FILE holds exactly the first N bytes of FULL.
is_prefix() { [ "$(wc -c <"$1")" -eq "$2" ] && head -c "$2" "$3" | cmp -s "$1" -; }
# Field KEY of the shim's log of the last run, or -1 when there is none.
logged() {
    local value
    value=$(grep -o "$1=[0-9]*" "$work/log" 2>/dev/null | cut -d= -f2)
    echo "${value:--1}"
}

# A command prefix that preloads the shim into the command that follows alone, not into timeout.
with_shim=(bash -c 'LD_PRELOAD=$0 exec "$@"' "$shim")
# Runs tlac with the shim and the faults of PLAN on $input: sets $status and writes $work/out,
# $work/err and the shim's $work/log.
faulty() {
    local plan=$1
    shift
    rm -f "$work/log"
    TLAC_FAULT=$plan TLAC_FAULT_LOG=$work/log timeout -k 2 "$seconds" \
        "${with_shim[@]}" "$tlac" "$@" <"$input" >"$work/out" 2>"$work/err"
    status=$?
}
# The output of tlac without faults for FILE, into FILE.expected.
expect() { "$tlac" "${options[@]}" <"$1" >"$1.expected"; }

# Inputs: the fixture, and a generated one of a few MiB that starts with a line whose leading
# blanks span several read blocks (held for -f) and holds a line longer than a block, CR LF,
# zero bytes and blank-only lines, so that every read and write boundary falls somewhere
# different.
cp "$here/fixtures/sample.s" "$work/small"
perl -e '
    srand(7);
    print "start:\n", " " x 300000, "mov r0, r1\n";
    my @lines = ("\tmov\tr0, #%d\n", "lbl%d:\n", "    add r1, r2, #%d\r\n", "\t@ note %d\n",
                 "\t.word %d\n", "\n", "  \n", " \n", "\tldr r%d, [sp]\r\r\n", "\tb\0%d\n",
                 "loop%d:\tsubs r1, r1, #1\n", "\t  cmp r0, #%d   @ trailing\n");
    for my $i (1 .. 180000) {
        printf $lines[int(rand(@lines))], $i;
        print "\t", "x" x 300000, "\n" if $i == 90000;
    }' >"$work/big"
head -c 400000 "$work/big" >"$work/medium"
for f in small medium big; do expect "$work/$f"; done
big_size=$(wc -c <"$work/big")
full=$work/big.expected
check "baseline: the fixture gives its expected output" cmp -s "$work/small.expected" \
    "$here/fixtures/sample.expected"
check "baseline: the generated output spans several write buffers" \
    [ "$(wc -c <"$full")" -gt 3000000 ]

# The shim is loaded and acts: a run with one injected fault logs it.
input=$work/small
faulty "close:eintr" "${options[@]}"
if [ "$(logged injected)" -ne 1 ]; then
    fail "the shim does not act on tlac (LD_PRELOAD=$shim)"
    echo "fault: $passed passed, $failed failed"
    exit 1
fi

# Faults that tlac must ride out: exact output, status 0, nothing on standard error.
# NAME|INPUT|PLAN
exact_cases=(
    "read EINTR every 2nd call|big|read:eintr:every=2"
    "read EINTR 50 times in a row|small|read:eintr:times=50"
    "write EINTR every 2nd call|big|write:eintr:every=2"
    "read and write EINTR|big|read:eintr:every=3;write:eintr:every=2"
    "read EAGAIN every 2nd call|big|read:eagain:every=2"
    "write EAGAIN every 2nd call|big|write:eagain:every=2"
    "poll EINTR after read EAGAIN|big|read:eagain:every=2;poll:eintr:every=2"
    "poll EINTR after write EAGAIN|big|write:eagain:every=2;poll:eintr:every=2"
    "poll EINTR 20 times after EAGAIN|small|read:eagain:times=1;poll:eintr:times=20"
    "reads of 1 byte|medium|read:short=1"
    "reads of 7 bytes|big|read:short=7"
    "reads of 4093 bytes|big|read:short=4093"
    "reads of a block and 1 byte|big|read:short=131073"
    "writes of 1 byte|medium|write:short=1"
    "writes of 4097 bytes|big|write:short=4097"
    "writes of 1 byte less than a MiB|big|write:short=1048575"
    "all at once|big|read:short=1:every=2;read:eintr:every=5;read:eagain:every=7;write:short=3:every=2;write:eintr:every=3;write:eagain:every=5;poll:eintr:every=2"
    "close EINTR|big|close:eintr"
)
for case in "${exact_cases[@]}"; do
    IFS='|' read -r name file plan <<<"$case"
    input=$work/$file
    faulty "$plan" "${options[@]}"
    check "$name: status $status" [ "$status" -eq 0 ]
    check "$name: output exact" cmp -s "$work/out" "$input.expected"
    check "$name: no message" is_empty "$work/err"
    check "$name: faults injected" [ "$(logged injected)" -gt 0 ]
done

# Writes that fail after N bytes: the message, status 2, exactly the first N bytes.
# NAME|PLAN|N|REASON
write_fail_cases=(
    "write returns 0 at once|write:zero|0|Input/output error"
    "write returns 0 after 1 byte|write:zero:after=1|1|Input/output error"
    "write returns 0 after a buffer|write:zero:after=1048576|1048576|Input/output error"
    "write returns 0 inside the 3rd buffer|write:zero:after=2500001|2500001|Input/output error"
    "ENOSPC at once|write:fail=ENOSPC|0|No space left on device"
    "ENOSPC after 4096 bytes|write:fail=ENOSPC:after=4096|4096|No space left on device"
    "ENOSPC after a buffer and 1 byte|write:fail=ENOSPC:after=1048577|1048577|No space left on device"
    "EIO after 3000000 bytes|write:fail=EIO:after=3000000|3000000|Input/output error"
    "EIO after 1000 bytes of short, interrupted writes|write:eintr:every=2;write:short=7:every=3;write:fail=EIO:after=1000|1000|Input/output error"
    "poll ENOMEM after write EAGAIN|write:eagain:after=1500000;poll:fail=ENOMEM|1500000|Cannot allocate memory"
)
input=$work/big
for case in "${write_fail_cases[@]}"; do
    IFS='|' read -r name plan n reason <<<"$case"
    faulty "$plan" "${options[@]}"
    check "$name: status $status" [ "$status" -eq 2 ]
    check "$name: message" says "$work/err" "tlac: error writing standard output: $reason"
    check "$name: first $n bytes of the output" is_prefix "$work/out" "$n" "$full"
done
# A failed write ends the run at once: tlac does not read the rest of its input.
faulty "write:fail=ENOSPC" "${options[@]}"
read_bytes=$(logged read)
check "ENOSPC at once: input not read on ($read_bytes of $big_size bytes)" \
    [ "$read_bytes" -ge 0 -a "$read_bytes" -lt $((big_size / 2)) ]

# Reads that fail after N bytes: the message, status 2, and what tlac writes for the first N
# bytes of input without its last line, the include line.
# NAME|PLAN|N|REASON
read_fail_cases=(
    "read EIO at once|read:fail=EIO|0|Input/output error"
    "read EIO after 1 byte|read:fail=EIO:after=1|1|Input/output error"
    "read EIO inside the held blanks|read:fail=EIO:after=200000|200000|Input/output error"
    "read EIO after a block|read:fail=EIO:after=131072|131072|Input/output error"
    "read EIO after 1000003 bytes of short reads|read:short=4093;read:eintr:every=3;read:fail=EIO:after=1000003|1000003|Input/output error"
    "read EIO at the last byte|read:fail=EIO:after=$((big_size - 1))|$((big_size - 1))|Input/output error"
    "poll ENOMEM after read EAGAIN|read:eagain:after=700001;poll:fail=ENOMEM|700001|Cannot allocate memory"
    "poll ENOMEM after EAGAIN at once|read:eagain;poll:fail=ENOMEM|0|Cannot allocate memory"
)
for case in "${read_fail_cases[@]}"; do
    IFS='|' read -r name plan n reason <<<"$case"
    head -c "$n" "$input" | "$tlac" "${options[@]}" | sed '$d' >"$work/cut.expected"
    faulty "$plan" "${options[@]}"
    check "$name: status $status" [ "$status" -eq 2 ]
    check "$name: message" says "$work/err" "tlac: error reading standard input: $reason"
    check "$name: output of the first $n bytes, less the include line" \
        cmp -s "$work/out" "$work/cut.expected"
done

# A close of standard output that fails: the output is whole, but the run is not.
# NAME|INPUT|PLAN|REASON
close_cases=(
    "close EIO|big|close:fail=EIO|Input/output error"
    "close EIO, small input|small|close:fail=EIO|Input/output error"
    "close ENOSPC|big|close:fail=ENOSPC|No space left on device"
)
for case in "${close_cases[@]}"; do
    IFS='|' read -r name file plan reason <<<"$case"
    input=$work/$file
    faulty "$plan" "${options[@]}"
    check "$name: status $status" [ "$status" -eq 2 ]
    check "$name: message" says "$work/err" "tlac: error writing standard output: $reason"
    check "$name: output whole" cmp -s "$work/out" "$input.expected"
done

# A real flood of signals without SA_RESTART, on slow pipes both ways: the kernel itself
# interrupts blocked reads and writes (EINTR, or a short write when some bytes went through).
slow_writer() {
    perl -e 'while (my $n = sysread(STDIN, my $b, 8192)) {
        for (my $o = 0; $o < $n;) { $o += syswrite(STDOUT, $b, $n - $o, $o) // die "write: $!" }
        select(undef, undef, undef, 0.0002) }'
}
slow_reader() {
    perl -e 'while (sysread(STDIN, my $b, 16384)) { print $b; select(undef, undef, undef, 0.0005) }'
}
rm -f "$work/log"
slow_writer <"$work/big" |
    TLAC_FAULT="timer=100" TLAC_FAULT_LOG=$work/log timeout -k 2 30 \
        "${with_shim[@]}" "$tlac" "${options[@]}" 2>"$work/err" |
    slow_reader >"$work/out"
status=${PIPESTATUS[1]}
check "signal flood: status $status" [ "$status" -eq 0 ]
check "signal flood: output exact" cmp -s "$work/out" "$full"
check "signal flood: no message" is_empty "$work/err"
echo "note: signal flood: $(logged signals) signals, $(logged eintr) calls interrupted"
check "signal flood: calls really interrupted" [ "$(logged eintr)" -gt 0 ]

# Memory limits (ulimit -v). A sanitizer's shadow memory does not fit under them.
blanks() { head -c "$1" /dev/zero | tr '\0' ' '; }
# Runs COMMAND... under a limit of KIB KiB of address space, with $seconds to finish.
limited() {
    local kib=$1
    shift
    timeout -k 2 "$seconds" bash -c 'ulimit -v "$0" && exec "$@"' "$kib" "$@"
}
if LC_ALL=C grep -q -a __asan_init "$tlac"; then
    skip "memory limits: tlac is built with AddressSanitizer"
else
    # Blanks without end, held for -f: tlac gives up on them, with what it had written.
    { printf 'lbl:\n'; tr '\0' ' ' </dev/zero; } |
        seconds=30 limited 200000 "$tlac" -f >"$work/out" 2>"$work/err"
    status=${PIPESTATUS[1]}
    check "endless blanks, 200000 KiB: status $status" [ "$status" -eq 2 ]
    check "endless blanks, 200000 KiB: one message" \
        grep -qx 'tlac: [^:]*: Cannot allocate memory' "$work/err"
    check "endless blanks, 200000 KiB: one line on standard error" [ "$(wc -l <"$work/err")" -eq 1 ]
    check "endless blanks, 200000 KiB: output is the label line" says "$work/out" "lbl:"

    # The smallest limit this system starts a process under, from 8000 KiB up.
    smallest=8000
    until printf '' | limited "$smallest" "$tlac" >/dev/null 2>&1 || [ "$smallest" -ge 64000 ]; do
        smallest=$((smallest + 1000))
    done
    [ "$smallest" -eq 8000 ] || echo "note: tlac starts only from $smallest KiB here"
    printf ' mov\n' | limited "$smallest" "$tlac" >"$work/out" 2>"$work/err"
    status=$?
    check "one line, $smallest KiB: status $status" [ "$status" -eq 0 ]
    check "one line, $smallest KiB: output exact" cmp -s "$work/out" <(printf ' mov\n DEBUG_CODE\n\n')
    check "one line, $smallest KiB: no message" is_empty "$work/err"

    # 256 MiB of held blanks take 32 MiB.
    with_blanks() { { printf ' DEBUG_CODE\n'; blanks "$1"; printf 'x\n DEBUG_CODE\n\n'; }; }
    { blanks 268435456; printf 'x\n'; } | limited 100000 "$tlac" -f 2>"$work/err" |
        cmp -s - <(with_blanks 268435456)
    statuses=("${PIPESTATUS[@]}")
    check "256 MiB of blanks, 100000 KiB: status ${statuses[1]}" [ "${statuses[1]}" -eq 0 ]
    check "256 MiB of blanks, 100000 KiB: output exact" [ "${statuses[2]}" -eq 0 ]
    check "256 MiB of blanks, 100000 KiB: no message" is_empty "$work/err"

    # Other limits: the whole output, or the message and an exact prefix; never a crash or a hang.
    { blanks 67108864; printf 'x\n'; } >"$work/blanks"
    with_blanks 67108864 >"$work/blanks.expected"
    for kib in "$smallest" $((smallest + 1500)) 10000 12000 14000 16000 24000 40000; do
        for file in blanks big; do
            if [ "$file" = blanks ]; then args=(-f); else args=("${options[@]}"); fi
            limited "$kib" "$tlac" "${args[@]}" <"$work/$file" >"$work/out" 2>"$work/err"
            status=$?
            name="$file, $kib KiB"
            if [ "$status" -eq 0 ]; then
                check "$name: output exact" cmp -s "$work/out" "$work/$file.expected"
                check "$name: no message" is_empty "$work/err"
            else
                check "$name: status $status" [ "$status" -eq 2 ]
                check "$name: message" grep -qx 'tlac: [^:]*: Cannot allocate memory' "$work/err"
                check "$name: output is a prefix" \
                    is_prefix "$work/out" "$(wc -c <"$work/out")" "$work/$file.expected"
            fi
        done
    done
fi

# A sweep of address-space limits through start-up: from where the dynamic loader cannot map
# tlac at all to where it has memory to spare. At every limit that lets tlac start, the run ends
# with status 0 and the exact output, or status 2, the message and an exact prefix: never an
# abort from the C++ runtime, which at some of these limits has no room for an exception.
if LC_ALL=C grep -q -a __asan_init "$tlac"; then
    skip "address-space sweep: tlac is built with AddressSanitizer"
elif ! command -v prlimit >/dev/null; then
    skip "address-space sweep: no prlimit here"
else
    printf '' >"$work/empty"
    expect "$work/empty"
    # The long options' line-at-a-time path, which holds a whole line and the marker's name.
    marked=(--before --line-markers /a/path/longer/than/a/short/string.s "${options[@]}")
    "$tlac" "${marked[@]}" <"$work/big" >"$work/marked.expected"
    # An output into a file large enough to start the writer thread, and one into a pipe.
    sweep_cases=("empty|file" "small|file" "big|file" "big|pipe" "big|file|marked")
    # Start-up's need depends on how the C++ runtime is linked (into tlac, or libc++ as a
    # shared library): the sweep goes through the limit where an empty run first comes out
    # whole, from 1000 KiB below it to 2000 KiB above.
    low=0
    for kib in $(seq 1024 128 65536); do
        if prlimit --as=$((kib * 1024)) "$tlac" "${options[@]}" <"$work/empty" \
            >/dev/null 2>&1; then
            low=$kib
            break
        fi
    done
    [ "$low" -gt 0 ] || fail "address-space sweep: tlac never ran under a limit up to 64 MiB"
    started=0 refused=0 whole=0
    for kib in $(seq $((low > 1500 ? low - 1000 : 500)) 20 $((low + 2000))); do
        for case in "${sweep_cases[@]}"; do
            IFS='|' read -r file sink form <<<"$case"
            if [ -n "$form" ]; then args=("${marked[@]}") expected=$work/marked.expected
            else args=("${options[@]}") expected=$work/$file.expected; fi
            if [ "$sink" = file ]; then
                prlimit --as=$((kib * 1024)) "$tlac" "${args[@]}" <"$work/$file" \
                    >"$work/out" 2>"$work/err"
                status=$?
            else
                prlimit --as=$((kib * 1024)) "$tlac" "${args[@]}" <"$work/$file" 2>"$work/err" |
                    cat >"$work/out"
                status=${PIPESTATUS[0]}
            fi
            name="$file${form:+ $form} into a $sink, --as=$kib KiB"
            case $status in
            0)
                whole=$((whole + 1))
                check "$name: output exact" cmp -s "$work/out" "$expected"
                check "$name: no message" is_empty "$work/err"
                ;;
            2)
                refused=$((refused + 1))
                check "$name: message" grep -qx 'tlac: [^:]*: Cannot allocate memory' "$work/err"
                check "$name: output is a prefix" \
                    is_prefix "$work/out" "$(wc -c <"$work/out")" "$expected"
                ;;
            127)
                # The loader could not map the program or its libraries: tlac never ran.
                check "$name: the loader's message" \
                    grep -q 'error while loading shared libraries\|cannot allocate' "$work/err"
                ;;
            *) fail "$name: status $status: $(head -c 200 "$work/err")" ;;
            esac
            [ "$status" -eq 127 ] || started=$((started + 1))
        done
    done
    echo "note: address-space sweep: $started runs started, $whole whole, $refused out of memory"
    check "address-space sweep: some limits refuse memory, some do not" \
        [ "$refused" -gt 0 -a "$whole" -gt 0 ]
fi

# A write that fails, then far more output than the buffer holds: every line of two blanks is
# an instruction line with an 81-byte debug line after it, 84 bytes out for 4 in, so one read
# block fills the output buffer five times over after the first write has failed. Nothing may be
# stored past the buffer's end (the sanitizer build sees a heap overflow at once).
name79=$(printf 'N%.0s' $(seq 79))
perl -e 'print "  \r\n" x 300000' >"$work/two_blanks"
if [ -w /dev/full ]; then
    timeout -k 2 "$seconds" "$tlac" -n "$name79" <"$work/two_blanks" >/dev/full 2>"$work/err"
    status=$?
    check "writes after a failed write: status $status" [ "$status" -eq 2 ]
    check "writes after a failed write: message" \
        says "$work/err" "tlac: error writing standard output: No space left on device"
else
    skip "writes after a failed write: no /dev/full"
fi
# The same through the shim, failing after 1000 bytes: exactly those bytes are written.
input=$work/two_blanks
"$tlac" -n "$name79" <"$input" >"$work/two_blanks.expected"
faulty "write:fail=ENOSPC:after=1000" -n "$name79"
check "writes after a write failed at 1000 bytes: status $status" [ "$status" -eq 2 ]
check "writes after a write failed at 1000 bytes: message" \
    says "$work/err" "tlac: error writing standard output: No space left on device"
check "writes after a write failed at 1000 bytes: first 1000 bytes" \
    is_prefix "$work/out" 1000 "$work/two_blanks.expected"

# One process, one thread: with no thread to spare, tlac still runs (no writer thread).
nobody=65534
if [ "$(id -u)" -ne 0 ]; then
    skip "process limit: needs root to run as uid $nobody"
elif ! setpriv --reuid=$nobody --regid=$nobody --clear-groups test -x "$tlac"; then
    skip "process limit: uid $nobody cannot run $tlac"
else
    as_nobody() { (ulimit -u 1 && exec setpriv --reuid=$nobody --regid=$nobody --clear-groups "$@"); }
    # The limit bites: a fork fails under it.
    as_nobody perl -e 'my $p = fork; exit 0 unless defined $p; exit 0 if $p == 0; waitpid($p, 0); exit 1'
    check "process limit: a fork fails under it" [ $? -eq 0 ]
    # A large output into a file starts the writer thread, which the limit refuses: the
    # writes are then made on the main thread.
    for case in "small|$work/small.expected" "big|$full"; do
        name=${case%%|*}
        ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0 as_nobody "$tlac" "${options[@]}" \
            <"$work/$name" >"$work/out" 2>"$work/err"
        status=$?
        check "process limit, $name output into a file: status $status" [ "$status" -eq 0 ]
        check "process limit, $name output into a file: exact" cmp -s "$work/out" "${case#*|}"
        check "process limit, $name output into a file: no message" is_empty "$work/err"
    done
fi

echo "fault: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
