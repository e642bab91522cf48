#!/usr/bin/env bash
# Installs tlac into a temporary prefix, or packs it as a .deb and unpacks that, and runs the
# binary from there on the bundled example. Exits 77 (skipped) where the tools are missing.
# Usage: package_test.sh install|deb BUILD_DIR
set -u
mode=$1
build=$(realpath "$2")
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

case $mode in
install)
    cmake --install "$build" --prefix "$work/prefix" >/dev/null || fail "cmake --install failed"
    bin=$work/prefix/bin/tlac
    man=$work/prefix/share/man/man1/tlac.1
    ;;
deb)
    for tool in cpack dpkg-deb dpkg-shlibdeps; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
    done
    (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >/dev/null) ||
        fail "cpack failed"
    version=$(sed -n 's/^project(tlac VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
    deb=$work/out/tlac_${version}_$(dpkg --print-architecture).deb
    [ -f "$deb" ] || fail "no $(basename "$deb") among: $(ls "$work/out")"
    for field in Package Version Section Maintainer Description Depends; do
        [ -n "$(dpkg-deb -f "$deb" "$field" 2>/dev/null)" ] || fail "the package has no $field field"
    done
    dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "Depends does not name libc6"
    dpkg-deb -f "$deb" Description | grep -qF '.include "trace.s", so' ||
        fail "the description lost its quotes: $(dpkg-deb -f "$deb" Description | tail -n 1)"
    dpkg-deb -x "$deb" "$work/unpacked" || fail "dpkg-deb -x failed"
    bin=$work/unpacked/usr/bin/tlac
    man=$work/unpacked/usr/share/man/man1/tlac.1
    ;;
*)
    echo "usage: package_test.sh install|deb BUILD_DIR" >&2
    exit 2
    ;;
esac

[ -x "$bin" ] || fail "$bin is missing"
[ -f "$man" ] || fail "$man is missing"
"$bin" -f -1 .include -2 trace.s -q <"$root/examples/hello.s" >"$work/out.s"
status=$?
[ "$status" -eq 0 ] || fail "the installed tlac exits with $status"
"$build/tlac" -f -1 .include -2 trace.s -q <"$root/examples/hello.s" | cmp -s - "$work/out.s" ||
    fail "the installed tlac writes other output than the built one"
[ "$failed" -eq 0 ] && echo "$mode: the installed tlac and its manual page are in place and work"
exit "$failed"
