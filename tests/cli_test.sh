#!/usr/bin/env bash
# Runs the real tlac binary: command line, help screen, exit statuses and I/O failures.
# Usage: cli_test.sh TLAC [EMULATOR...]   (TLAC_PLATFORM=windows for a tlac.exe under Wine)
set -u
tlac=("${@:2}" "$1")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/checks.sh
. "$here/checks.sh"
fixtures=$here/fixtures
example=$here/../examples/hello.s
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# What differs by platform, stated once: on Windows standard output and standard error are in
# text mode, so every line end is CR LF, and the C runtime words two errors differently.
case ${TLAC_PLATFORM:-posix} in
windows)
    line_ends() { perl -pe 's/\n/\r\n/g'; }
    directory_reason="Invalid argument"
    closed_input_reason="Invalid argument"
    "${tlac[@]}" -h </dev/null >/dev/null 2>&1 # lets Wine set up its prefix before the tests
    ;;
*)
    line_ends() { cat; }
    directory_reason="Is a directory"
    closed_input_reason="Bad file descriptor"
    ;;
esac

# FILE holds EXPECTED (a file of LF-ended text), with this platform's line ends.
same_text() { line_ends <"$2" | cmp -s "$1" -; }
# FILE holds the one line TEXT.
says() { printf '%s\n' "$2" | line_ends | cmp -s "$1" -; }
# Runs tlac with the given arguments, stdin from $input; sets $status, $work/out, $work/err.
run() {
    "${tlac[@]}" "$@" <"$input" >"$work/out" 2>"$work/err"
    status=$?
}

# The help screen, byte for byte on standard error, status 1, nothing on standard output.
input=/dev/null
too_long=$(printf 'v%.0s' $(seq 80))
# Long options too: a malformed one shows the same help screen.
bad_lines=(
    "-h" "-" "--" "-ff" "-fq" "-hx" "word" "/f" "-F" "-x" "-1" "-n" "-c" "-i" "-2"
    "-1 -2 B" "-f -n" "-n $too_long" "-1 $too_long" "-2 $too_long" "-q -s -h -f"
    "--bogus" "--label" "--LABELS" "--labels=x" "--help=x" "--version=1" "--it-blocks=1"
    "--prelude" "-x --help" "-f --labels --" "--=x"
)
for line in "${bad_lines[@]}"; do
    # shellcheck disable=SC2086 # the words of each case are meant to split
    run $line
    check "help for '$line': status $status" [ "$status" -eq 1 ]
    check "help for '$line': text" same_text "$work/err" "$fixtures/help.txt"
    check "help for '$line': stdout empty" is_empty "$work/out"
done
run ""
check "empty argument shows help" [ "$status" -eq 1 ]
# --line-markers NAME: not empty, no line feed, at most 4,095 bytes (arguments that must not
# split).
expect_help() { # ARGS...
    run "$@"
    local name="help for '$(printf '%.40s' "$*")' ($# words)"
    check "$name: status $status" [ "$status" -eq 1 ]
    check "$name: text" same_text "$work/err" "$fixtures/help.txt"
    check "$name: stdout empty" is_empty "$work/out"
}
name_4095=$(head -c 4095 /dev/zero | tr '\0' n)
expect_help --line-markers $'a\nb'
expect_help --line-markers=$'a\nb'
expect_help --line-markers $'\n'
expect_help --line-markers ""
expect_help --line-markers=
# A long option's value over its limit: one line that names the option and its limit, then
# the same help screen (a kit path in --prelude passes 79 bytes easily).
expect_refusal() { # LINE ARGS...
    local line=$1
    shift
    run "$@"
    local name="refusal of '$(printf '%.40s' "$*")'"
    check "$name: status $status" [ "$status" -eq 1 ]
    check "$name: the line, then the help screen" \
        same_text "$work/err" <(printf '%s\n' "$line"; cat "$fixtures/help.txt")
    check "$name: stdout empty" is_empty "$work/out"
}
expect_refusal "tlac: --line-markers takes a name of at most 4095 bytes" --line-markers "${name_4095}x"
expect_refusal "tlac: --line-markers takes a name of at most 4095 bytes" --line-markers="${name_4095}x"
expect_refusal "tlac: --prelude takes at most 79 bytes" --prelude "$too_long"
expect_refusal "tlac: --prelude takes at most 79 bytes" --prelude="$too_long"
# An architecture that the kit does not serve, or a name written otherwise than its folder's.
arch_names="x86_64, aarch64, arm, riscv64, armv7m, armv6m or riscv32"
expect_refusal "tlac: --arch takes $arch_names" --leaders --arch x86-64
expect_refusal "tlac: --arch takes $arch_names" --arch=
expect_help --arch
expect_help -f --line-markers
expect_help --before=x
expect_help --befor

# --help and --version answer on standard output with status 0, and examination stops at them.
for line in "--help" "--help -x" "-f --help --bogus" "--labels --help"; do
    # shellcheck disable=SC2086
    run $line
    check "'$line': status $status" [ "$status" -eq 0 ]
    check "'$line': the help screen and the long options" same_text "$work/out" "$fixtures/long_help.txt"
    check "'$line': stderr empty" is_empty "$work/err"
done
version=$(sed -n 's/^project(tlac VERSION \([0-9.]*\).*/\1/p' "$here/../CMakeLists.txt")
run --version --help
check "--version: status $status" [ "$status" -eq 0 ]
check "--version: tlac $version" says "$work/out" "tlac $version"
"${tlac[@]}" --help >&- 2>"$work/err"
status=$?
check "--help, standard output closed: status $status" [ "$status" -eq 2 ]
check "--help, standard output closed: message" says "$work/err" \
    "tlac: error writing standard output: Bad file descriptor"

# Ordinary runs.
input=$fixtures/sample.s
run -1 .include -2 trace.s -q -f
check "sample: status 0" [ "$status" -eq 0 ]
check "sample: output" same_text "$work/out" "$fixtures/sample.expected"
check "sample: stderr empty" is_empty "$work/err"

input=/dev/null
run
check "empty input: status 0" [ "$status" -eq 0 ]
check "empty input: one empty line" says "$work/out" ""
run --prelude '.include "macro.s"' -1 .include
printf '.include "macro.s"\n.include \n' >"$work/expected"
check "prelude on empty input" same_text "$work/out" "$work/expected"
run --prelude=-f --prelude -q -f
printf -- '-q\n\n' >"$work/expected"
check "prelude: a value like an option, the later one wins" same_text "$work/out" "$work/expected"

input=$work/in
printf 'lbl:\tmov r0, #1\n\tite eq\n\tmoveq r0, #1\n\t@ c\n\tmovne r0, #2\n\tbx lr\n' >"$input"
run --labels --it-blocks -f
printf ' DEBUG_CODE\nlbl:\tmov r0, #1\n DEBUG_CODE\n\tite eq\n\tmoveq r0, #1\n\t@ c\n\tmovne r0, #2\n DEBUG_CODE\n\tbx lr\n DEBUG_CODE\n\n' >"$work/expected"
check "labels and IT blocks" same_text "$work/out" "$work/expected"

input=$work/in
printf 'lbl:\tmov r0, #1\n\tbx lr\n' >"$input"
for form in "--line-markers|t\"s" "--line-markers=t\"s"; do
    IFS='|' read -r -a words <<<"$form"
    run --before --labels "${words[@]}" -1 .include
    printf '# 1 "t\\"s"\nlbl:\n# 1 "t\\"s"\n DEBUG_CODE\n# 1 "t\\"s"\n\tmov r0, #1\n# 2 "t\\"s"\n DEBUG_CODE\n# 2 "t\\"s"\n\tbx lr\n# 2 "t\\"s"\n.include \n' >"$work/expected"
    check "before and line markers ($form): output" same_text "$work/out" "$work/expected"
    check "before and line markers ($form): status $status" [ "$status" -eq 0 ]
done
printf 'f:\n\tmov r0, #1\n\tbl g\n\tmov r1, r0\nl:\tbx lr\n' >"$input"
run --leaders
printf 'f:\n DEBUG_CODE\n\tmov r0, #1\n\tbl g\n DEBUG_CODE\n\tmov r1, r0\nl:\n DEBUG_CODE\n\tbx lr\n\n' >"$work/expected"
check "leaders: output" same_text "$work/out" "$work/expected"
check "leaders: status $status" [ "$status" -eq 0 ]
run --line-markers "$name_4095"
check "a 4,095-byte name is taken" [ "$status" -eq 0 ]
check "a 4,095-byte name is written whole" grep -q "^# 2 \"$name_4095\"" "$work/out"

printf ' mov r0,r1\n' >"$input"
run -n 'A%sB' -1 '%s' -2 '-x' -s
printf ' mov r0,r1\n A%%sB\n%%s '"'"'-x'"'"'\n' >"$work/expected"
check "percent signs are data" same_text "$work/out" "$work/expected"
check "percent run: status 0" [ "$status" -eq 0 ]

# A long line with zero bytes, CRs and 0x1A comes through whole.
{ printf ' '; head -c 1000000 /dev/zero; printf '\x1a\r\rend\r\n'; } >"$input"
{ printf ' '; head -c 1000000 /dev/zero; printf '\x1a\r\rend\n DEBUG_CODE\n\n'; } >"$work/expected"
run
check "long line with zero bytes: output" same_text "$work/out" "$work/expected"
check "long line with zero bytes: status 0" [ "$status" -eq 0 ]

# Write errors: status 2 and a message, promptly, also for endless input.
expect_error() { # NAME MESSAGE
    check "$1: status $status" [ "$status" -eq 2 ]
    check "$1: message '$(head -c 200 "$work/err")'" says "$work/err" "$2"
}
full_message="tlac: error writing standard output: No space left on device"
if [ -w /dev/full ]; then
    for input in "$fixtures/sample.s" /dev/null; do
        "${tlac[@]}" -1 x <"$input" >/dev/full 2>"$work/err"
        status=$?
        expect_error "/dev/full, $(basename "$input")" "$full_message"
    done
    yes ' mov r0,r1' | timeout 20 "${tlac[@]}" >/dev/full 2>"$work/err"
    status=${PIPESTATUS[1]}
    expect_error "/dev/full, endless input" "$full_message"
else
    echo "SKIP: /dev/full is not writable here"
fi

"${tlac[@]}" <"$fixtures/sample.s" >&- 2>"$work/err"
status=$?
expect_error "standard output closed" "tlac: error writing standard output: Bad file descriptor"

# Read errors: status 2, a message, and no include line.
"${tlac[@]}" -1 .include <"$here" >"$work/out" 2>"$work/err"
status=$?
expect_error "standard input a directory" "tlac: error reading standard input: $directory_reason"
check "directory: no output" is_empty "$work/out"

"${tlac[@]}" -1 .include <&- >"$work/out" 2>"$work/err"
status=$?
expect_error "standard input closed" "tlac: error reading standard input: $closed_input_reason"
check "closed input: no output" is_empty "$work/out"

# A reader that goes away ends an endless run.
yes ' mov r0,r1' | timeout 20 "${tlac[@]}" | head -c 100 >/dev/null
status=${PIPESTATUS[1]}
check "closed pipe ends the run (status $status)" [ "$status" -ne 124 ]

# Delivery by pieces: the output is the same whatever the pipes do to reads and writes.
nonblocking() { # FD COMMAND...: runs COMMAND with descriptor FD (0 or 1) made non-blocking
    local fd=$1
    shift
    perl -MFcntl -e 'my $h = $ARGV[0] ? \*STDOUT : \*STDIN; shift;
        fcntl($h, F_SETFL, fcntl($h, F_GETFL, 0) | O_NONBLOCK) or die; exec @ARGV or die' "$fd" "$@"
}
slow_reader() { perl -e 'while (sysread(STDIN, my $b, 16384)) { print $b; select(undef, undef, undef, 0.002) }'; }
one_byte_writer() { perl -e '$/ = \1; while (<STDIN>) { syswrite STDOUT, $_; select(undef, undef, undef, 0.0005) }'; }
repeat() { perl -e 'local $/; my $d = <STDIN>; print $d x $ARGV[0]' "$1"; }

# The example's output without its include line, 20000 times, then the include line.
"${tlac[@]}" <"$example" | tr -d '\r' | sed '$d' >"$work/one.out"
repeat 20000 <"$example" >"$work/big.s"
{ repeat 20000 <"$work/one.out"; echo; } >"$work/big.expected"

"${tlac[@]}" <"$work/big.s" | slow_reader >"$work/out"
check "slow reader: output whole" same_text "$work/out" "$work/big.expected"
nonblocking 1 "${tlac[@]}" <"$work/big.s" 2>"$work/err" | slow_reader >"$work/out"
check "slow reader, non-blocking pipe (short writes): output whole" same_text "$work/out" "$work/big.expected"
check "slow reader, non-blocking pipe: no message" is_empty "$work/err"

"${tlac[@]}" <"$example" | tr -d '\r' >"$work/expected"
one_byte_writer <"$example" | "${tlac[@]}" >"$work/out"
check "one byte per read: output" same_text "$work/out" "$work/expected"
one_byte_writer <"$example" | nonblocking 0 "${tlac[@]}" >"$work/out" 2>"$work/err"
check "one byte per read, non-blocking pipe: output" same_text "$work/out" "$work/expected"
check "one byte per read, non-blocking pipe: no message" is_empty "$work/err"

echo "cli: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
