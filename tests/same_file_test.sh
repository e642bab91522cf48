#!/usr/bin/env bash
# tlac refuses to write into the file it reads, however that file is named, and only then: a
# terminal, a pipe, /dev/null or another file is never "the same file".
# Usage: same_file_test.sh TLAC [EMULATOR...]   (TLAC_PLATFORM=windows for a tlac.exe under Wine)
set -u
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1") # the test runs in a folder of its own
tlac=("${@:2}" "$program")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/checks.sh
. "$here/checks.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

case ${TLAC_PLATFORM:-posix} in
windows)
    line_ends() { perl -pe 's/\n/\r\n/g'; }
    "${tlac[@]}" -h </dev/null >/dev/null 2>&1 # lets Wine set up its prefix before the tests
    ;;
*) line_ends() { cat; } ;;
esac
says() { printf '%s\n' "$2" | line_ends | cmp -s "$1" -; }
message="tlac: standard input and standard output are the same file"
options=(-1 .include -2 trace.s -q)

cp "$here/fixtures/sample.s" source.s
"${tlac[@]}" "${options[@]}" <source.s >expected
mkdir sub
ln source.s sub/link.s
# Each case is a command that runs tlac ("$@") with standard input and output on source.s under
# different names; source.s must come out as it went in (after what the shell itself did to it).
# NAME|REDIRECTIONS|WHAT THE SHELL LEAVES IN source.s
refused_cases=(
    "append to the file read|<source.s >>source.s|whole"
    "append through a hard link|<source.s >>sub/link.s|whole"
    "append through /proc/self/fd/0|<source.s >>/proc/self/fd/0|whole"
    "append through a relative path|<sub/../source.s >>./source.s|whole"
    "append through an absolute path|<source.s >>$work/source.s|whole"
    "one descriptor for both|<>source.s >&0|whole"
    "truncated by the shell|<source.s >source.s|empty"
    "truncated through a hard link|<sub/link.s >source.s|empty"
)
for case in "${refused_cases[@]}"; do
    IFS='|' read -r name redirections left <<<"$case"
    if [ "$name" != "${name#*/proc}" ] && [ ! -e /proc/self/fd/0 ]; then
        echo "skipped: $name: no /proc"
        continue
    fi
    cp "$here/fixtures/sample.s" source.s
    if [ "$left" = whole ]; then cp source.s before; else : >before; fi
    eval "\"\${tlac[@]}\" \"\${options[@]}\" $redirections 2>err"
    status=$?
    check "$name: status $status" [ "$status" -eq 2 ]
    check "$name: message" says err "$message"
    check "$name: file untouched" cmp -s source.s before
done

# Not the same file: tlac runs as usual.
cp "$here/fixtures/sample.s" source.s
cp source.s copy.s
# NAME|COMMAND (runs tlac as "$@"; its standard output must be the expected output)
allowed_cases=(
    "a copy of the file|\"\$@\" <source.s >out; cat out"
    "into a pipe|\"\$@\" <source.s | cat"
    "from a pipe into a file|cat source.s | \"\$@\" >out; cat out"
    "into /dev/null and back|\"\$@\" <source.s >/dev/null && \"\$@\" <source.s"
    "appending to another file|: >out; \"\$@\" <source.s >>out; cat out"
)
for case in "${allowed_cases[@]}"; do
    name=${case%%|*}
    bash -c "${case#*|}" tlac "${tlac[@]}" "${options[@]}" >got 2>err
    status=$?
    check "$name: status $status" [ "$status" -eq 0 ]
    check "$name: output" cmp -s got expected
    check "$name: no message" is_empty err
done
# /dev/null in and out, and the input file also open on standard error: none is refused.
"${tlac[@]}" "${options[@]}" </dev/null >/dev/null 2>err
status=$?
check "/dev/null in and out: status $status" [ "$status" -eq 0 ]
check "/dev/null in and out: no message" is_empty err
cp copy.s source.s
# shellcheck disable=SC2094 # the point: the input file is also standard error
"${tlac[@]}" "${options[@]}" <source.s >out 2>>source.s
status=$?
check "the input as standard error: status $status" [ "$status" -eq 0 ]
check "the input as standard error: output" cmp -s out expected
check "the input as standard error: input untouched" cmp -s source.s copy.s
# A terminal, where there is one to be had.
if [ "${TLAC_PLATFORM:-posix}" = posix ] && command -v script >/dev/null; then
    # Through the emulator too, where tlac is cross-built.
    script -qec "$(printf '%q ' "${tlac[@]}") ${options[*]} <source.s" /dev/null >tty.out 2>&1 </dev/null
    status=$?
    check "into a terminal: status $status" [ "$status" -eq 0 ]
    check "into a terminal: output" cmp -s <(tr -d '\r' <tty.out) expected
else
    echo "skipped: into a terminal: no script(1) here"
fi

# --help and --version read nothing, so the same file does not stop them.
cp copy.s source.s
# shellcheck disable=SC2094 # the point: --version into the file it does not read
"${tlac[@]}" --version <source.s >>source.s 2>err
status=$?
check "--version into the input file: status $status" [ "$status" -eq 0 ]
check "--version into the input file: appended" \
    cmp -s source.s <(cat copy.s; "${tlac[@]}" --version)

echo "same_file: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
