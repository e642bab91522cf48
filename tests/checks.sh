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
