#!/usr/bin/env bash
# The manual pages: each renders through tbl, as man renders it, with nothing for groff to warn
# about and within 80 columns; a page with a table says so on its first line ('\" t), since that
# line is what makes man run tbl. Exits 77 (skipped) where groff or tbl is missing.
# Usage: manual_page_test.sh PAGE...
set -u
command -v groff >/dev/null || { echo "SKIP: groff is missing"; exit 77; }
command -v tbl >/dev/null || { echo "SKIP: tbl is missing"; exit 77; }
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}
for page in "$@"; do
    name=$(basename "$page")
    [ -s "$page" ] || { fail "$name: missing or empty"; continue; }
    if grep -q '^\.TS' "$page" && [ "$(head -c 5 "$page")" != "'\\\" t" ]; then
        fail "$name: has a table but no '\\\" t first line, so man would not run tbl"
    fi
    warnings=$(groff -t -man -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "$name: groff warns: $warnings"
    text=$(groff -t -man -Tascii -rLL=78n "$page" 2>/dev/null | sed 's/.\x08//g')
    [ "$(printf '%s\n' "$text" | grep -c .)" -gt 20 ] || fail "$name: renders (almost) nothing"
    wide=$(printf '%s\n' "$text" | awk 'length($0) > 80' | head -3)
    [ -z "$wide" ] || fail "$name: lines wider than 80 columns:
$wide"
done
[ "$failed" -eq 0 ] || exit 1
echo "manual pages: $# rendered through tbl, no warnings, 80 columns"
