#!/usr/bin/env bash
# The manual page: groff finds nothing to warn about, and it renders within 80 columns.
# Exits 77 (skipped) where groff is missing.
set -u
page=$1
command -v groff >/dev/null || { echo "SKIP: groff is missing"; exit 77; }
warnings=$(groff -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || { echo "FAIL: groff warns: $warnings"; exit 1; }
wide=$(groff -man -Tascii -rLL=78n "$page" 2>/dev/null | sed 's/.\x08//g' |
    awk 'length($0) > 80' | head -3)
[ -z "$wide" ] || { echo "FAIL: lines wider than 80 columns: $wide"; exit 1; }
echo "manual page: no warnings, 80 columns"
