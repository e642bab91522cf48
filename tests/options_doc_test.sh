#!/usr/bin/env bash
# Each program's options, as its parser takes them, against its help and its manual page: the
# options that the help lists and those that the manual page's OPTIONS list are the same, each
# with a value in both or in neither, and the parser takes every one of them (and refuses one
# that none lists). tlac's short options are read from its classic help screen, its long ones
# from --help; doc/usage.md's synopsis lists them too, the short ones as the help screen does.
# Usage: options_doc_test.sh SOURCE_ROOT PROGRAM=BINARY...  (PROGRAM: tlac, tlac-report, tlac-cc)
set -u
root=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
checked=0
fail() {
    echo "FAIL: $*"
    failed=1
}

# man_options PAGE: "NAME" or "NAME=" (takes a value) for each option of the OPTIONS section.
man_options() {
    awk '/^\.SH OPTIONS/ { inside = 1; next }
         /^\.SH/ { inside = 0 }
         inside && previous ~ /^\.T[PQ]/ && /^\.BI? / {
             name = $2; gsub(/\\/, "", name)
             print ($1 == ".BI" ? name "=" : name)
         }
         { previous = $0 }' "$1" | sort -u
}

# help_options: the same from a help text on standard input, one option a line:
# "  --name VALUE   what it does" or "  -x = what it does".
help_options() {
    sed -n -E 's/^  (-[-a-z0-9]+)( [A-Z]+)?  *[^ ].*/\1\2/p' | awk '{ print ($2 ? $1 "=" : $1) }' |
        sort -u
}

# same_sets WHAT A B: A and B (files of lines) are the same, or a failure says how they differ.
same_sets() {
    local only
    only=$(comm -3 "$2" "$3" | sed 's/^\t/    only in the second: /; t; s/^/    only in the first: /')
    [ -z "$only" ] || fail "$1 differ:
$only"
}

# accepted PROGRAM BINARY OPTION: true when the parser takes OPTION (NAME or NAME=, given a
# value), told by how the program answers: tlac runs on empty input with status 0; tlac-report
# and tlac-cc go on to ask for their program or compiler.
accepted() {
    local program=$1 binary=$2 option=$3 args out status
    if [ "${option%=}" != "$option" ]; then args=("${option%=}" 1); else args=("$option"); fi
    [ "$option" = --free-registers ] && args=(--free-registers --arch aarch64) # needs its --arch
    [ "${args[0]}" = --arch ] && args[1]=x86_64 # a name that it knows
    case ${args[0]} in --help | --version)
        "$binary" "${args[@]}" >"$work/out" 2>&1 </dev/null
        [ $? -eq 0 ] && [ -s "$work/out" ]
        return
        ;;
    esac
    [ "$program" = tlac-cc ] && [ "${args[0]}" = -- ] && return 0 # ends its options
    if [ "$program" = tlac ] && [ "${args[0]}" = -h ]; then # the help screen, with status 1
        "$binary" -h >/dev/null 2>"$work/out" </dev/null
        [ $? -eq 1 ] && cmp -s "$work/out" "$work/screen"
        return
    fi
    out=$("$binary" "${args[@]}" 2>&1 </dev/null)
    status=$?
    case $program in
    tlac) [ "$status" -eq 0 ] ;;
    tlac-report) [ "$status" -eq 1 ] && grep -q 'no PROGRAM given' <<<"$out" ;;
    tlac-cc) [ "$status" -eq 2 ] && grep -q 'no compiler given' <<<"$out" ;;
    esac
}

for pair in "$@"; do
    program=${pair%%=*}
    binary=${pair#*=}
    page=$root/doc/$program.1
    man_options "$page" >"$work/man"
    case $program in
    tlac)
        # The classic help screen, on standard error with status 1: its usage line shows which
        # short options take a value, its lines of options must name the same ones.
        "$binary" -h 2>"$work/screen" >/dev/null
        grep '^ Usage: tlac ' "$work/screen" | grep -o -E '\[-[0-9a-z]( [a-z]+)?\]' |
            sed -E 's/^\[//; s/\]$//' | awk '{ print ($2 ? $1 "=" : $1) }' | sort -u >"$work/help"
        sed -n -E 's/^  (-[0-9a-z]) = .*/\1/p' "$work/screen" | sort -u >"$work/listed"
        sed 's/=$//' "$work/help" | sort -u | same_sets "tlac's short options in the help screen's usage line and in its list" - "$work/listed"
        "$binary" --help | sed -n '/^ Long options:/,$p' | help_options >>"$work/help"
        sort -u -o "$work/help" "$work/help"
        grep -qxF "$(sed -n 's/^ Usage: //p' "$work/screen")" "$root/doc/usage.md" ||
            fail "doc/usage.md's synopsis has not the help screen's usage line"
        sed -n 's/^tlac \[--/[--/p' "$root/doc/usage.md" | grep -o -E '\[--[a-z-]+( [a-z]+)?\]' |
            sed -E 's/^\[//; s/\]$//' | awk '{ print ($2 ? $1 "=" : $1) }' | sort -u >"$work/usage"
        grep -- '^--' "$work/help" >"$work/help.long"
        same_sets "tlac's long options in --help and in doc/usage.md's synopsis" "$work/help.long" \
            "$work/usage"
        ;;
    tlac-report)
        "$binary" --help | help_options >"$work/help"
        ;;
    tlac-cc)
        "$binary" --help | help_options >"$work/help"
        echo -- >>"$work/help" # the end of its options, in the synopsis
        sort -u -o "$work/help" "$work/help"
        ;;
    *)
        fail "unknown program $program"
        continue
        ;;
    esac
    [ -s "$work/help" ] || fail "$program: no option found in its help"
    [ -s "$work/man" ] || fail "$program: no option found in the OPTIONS of $page"
    same_sets "$program's options in its help and in its manual page" "$work/help" "$work/man"
    while IFS= read -r option; do
        accepted "$program" "$binary" "$option" || fail "$program does not take $option"
        checked=$((checked + 1))
    done <"$work/help"
    accepted "$program" "$binary" --no-such-option && fail "$program takes --no-such-option"
done
[ "$failed" -eq 0 ] || exit 1
echo "options: $checked options in the help, the manual pages and the parsers alike"
