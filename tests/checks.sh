# Counted checks for the shell tests, sourced by them: each check passes or fails by name, and
# the test ends with "NAME: N passed, M failed".
passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() {
    failed=$((failed + 1))
    echo "FAIL: $*"
}
check() { # NAME COMMAND...: passes when COMMAND succeeds
    local name=$1
    shift
    if "$@"; then pass; else fail "$name"; fi
}
is_empty() { [ ! -s "$1" ]; }
# gcov_differs GCOV OURS SOURCE: prints each line where two "DA:LINE,COUNT" lists differ, except
# a line that only OURS has whose source is a lone brace: gcov gives the code of a function's
# `{` and of a `}` after a return no line, while it owns instructions and runs.
gcov_differs() {
    awk -F'[:,]' 'FILENAME == ARGV[3] { source[FNR] = $0; next }
        FILENAME == ARGV[1] { gcov[$2] = $3; next }
        { ours[$2] = $3 }
        END {
            for (l in gcov) if (!(l in ours) || ours[l] != gcov[l]) print "line " l ": gcov " gcov[l] ", ours " ((l in ours) ? ours[l] : "none")
            for (l in ours) if (!(l in gcov) && source[l] !~ /^[ \t]*[{}][ \t]*$/) print "line " l ": gcov none, ours " ours[l]
        }' "$1" "$2" "$3"
}
