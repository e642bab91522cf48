#!/usr/bin/env bash
# Installs tlac into a temporary prefix, or packs it (a .deb, or the Windows ZIP) and unpacks
# that, and runs the binary from there on the bundled example. The .deb must also satisfy
# lintian where it is installed, and come out byte for byte the same from a second build.
# Exits 77 (skipped) where the tools are missing.
# Usage: package_test.sh install|deb BUILD_DIR
#        package_test.sh zip BUILD_DIR [EMULATOR...]   (a mingw-w64 build; Wine runs tlac.exe)
set -u
mode=$1
build=$(realpath "$2")
emulator=("${@:3}")
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}
version=$(sed -n 's/^project(tlac VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
# A setting of the build, from its cache.
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }

# Packs the build configured in $1 with cpack GENERATOR ($2) into the folder $3.
pack() {
    (cd "$work" && cpack -G "$2" --config "$1/CPackConfig.cmake" -B "$3" >"$3.log" 2>&1) || {
        cat "$3.log"
        fail "cpack -G $2 failed"
    }
}

# What a Linux install holds besides the binary: the manual page and the changelog gzipped as
# Debian wants (at most, no name or time in the header), the copyright file, the trace kits.
check_linux_tree() { # PREFIX
    local man=$1/share/man/man1/tlac.1.gz doc=$1/share/doc/tlac
    if [ -f "$man" ]; then
        gzip -dc "$man" | cmp -s - "$root/doc/tlac.1" || fail "tlac.1.gz is not doc/tlac.1"
        gzip -9nc "$root/doc/tlac.1" | cmp -s - "$man" || fail "tlac.1.gz is not gzip -9n output"
    else
        fail "$man is missing"
    fi
    if [ -f "$doc/changelog.gz" ]; then
        gzip -dc "$doc/changelog.gz" | cmp -s - "$root/packaging/changelog" ||
            fail "changelog.gz is not packaging/changelog"
        gzip -9nc "$root/packaging/changelog" | cmp -s - "$doc/changelog.gz" ||
            fail "changelog.gz is not gzip -9n output"
    else
        fail "$doc/changelog.gz is missing"
    fi
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
        "$doc/copyright" 2>/dev/null || fail "$doc/copyright is missing or not machine-readable"
    grep -qx 'License: Expat' "$doc/copyright" 2>/dev/null || fail "copyright names no licence"
    # The licence text, indented, with " ." for its empty lines.
    sed '1,/^Copyright (c)/d' "$root/LICENSE" | sed '1{/^$/d}' | sed 's/^$/./; s/^/ /' >"$work/licence"
    grep -qF "Copyright: $(sed -n 's/^Copyright (c) //p' "$root/LICENSE")" "$doc/copyright" 2>/dev/null ||
        fail "copyright does not name the holder in LICENSE"
    tail -n "$(wc -l <"$work/licence")" "$doc/copyright" 2>/dev/null | cmp -s - "$work/licence" ||
        fail "copyright does not end with the text of LICENSE"
    if [ -d "$1/share/tlac/trace" ]; then
        diff -r "$root/trace" "$1/share/tlac/trace" >/dev/null ||
            fail "share/tlac/trace differs from trace/"
    else
        fail "share/tlac/trace is missing"
    fi
}

case $mode in
install)
    cmake --install "$build" --prefix "$work/prefix" >/dev/null || fail "cmake --install failed"
    bin=$work/prefix/bin/tlac
    built=$build/tlac
    check_linux_tree "$work/prefix"
    ;;
deb)
    for tool in cpack dpkg-deb dpkg-shlibdeps; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
    done
    pack "$build" DEB "$work/out"
    deb=$work/out/tlac_${version}_$(dpkg --print-architecture).deb
    [ -f "$deb" ] || fail "no $(basename "$deb") among: $(ls "$work/out")"
    for field in Package Version Section Maintainer Description Depends; do
        [ -n "$(dpkg-deb -f "$deb" "$field" 2>/dev/null)" ] || fail "the package has no $field field"
    done
    depends=$(dpkg-deb -f "$deb" Depends)
    grep -q libc6 <<<"$depends" || fail "Depends does not name libc6"
    # A GCC build without sanitizers carries libstdc++ and libgcc in the binary.
    if grep -qs 'CMAKE_CXX_COMPILER_ID "GNU"' "$build"/CMakeFiles/*/CMakeCXXCompiler.cmake &&
        [ -z "$(cached TLAC_SANITIZE)" ]; then
        grep -qE 'libstdc\+\+|libgcc' <<<"$depends" && fail "Depends names the C++ runtime: $depends"
    fi
    dpkg-deb -f "$deb" Description | grep -qF '.include "trace.s", so' ||
        fail "the description lost its quotes: $(dpkg-deb -f "$deb" Description)"
    dpkg-deb -f "$deb" Description | awk 'length > 79 { exit 1 }' ||
        fail "a line of the description is over 80 columns"
    dpkg-deb -x "$deb" "$work/unpacked" || fail "dpkg-deb -x failed"
    bin=$work/unpacked/usr/bin/tlac
    built=$build/tlac
    check_linux_tree "$work/unpacked/usr"

    # lintian takes a while: it runs while the second build below is made.
    lintian_pid=
    if command -v lintian >/dev/null; then
        lintian "$deb" >"$work/lintian.log" 2>&1 &
        lintian_pid=$!
    else
        echo "lintian is not installed: not checked"
    fi

    # A second build from the same sources, in another folder, packs to the same bytes.
    settings=()
    for name in CMAKE_BUILD_TYPE CMAKE_CXX_COMPILER CMAKE_CXX_FLAGS CMAKE_EXE_LINKER_FLAGS \
        TLAC_SANITIZE TLAC_PORTABLE_SCAN; do
        settings+=("-D$name=$(cached "$name")")
    done
    if cmake -S "$root" -B "$work/rebuild" -DTLAC_TESTS=OFF "${settings[@]}" >"$work/rebuild.log" 2>&1 &&
        cmake --build "$work/rebuild" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-4}" >>"$work/rebuild.log" 2>&1; then
        pack "$work/rebuild" DEB "$work/out2"
        if ! cmp -s "$deb" "$work/out2/$(basename "$deb")"; then
            dpkg-deb -x "$work/out2/$(basename "$deb")" "$work/unpacked2"
            if diff -rq "$work/unpacked" "$work/unpacked2" >"$work/differ"; then
                fail "a second build packs the same files into other bytes (times, order, owners?)"
            else
                fail "a second build packs other files (is $build up to date with the sources?):" \
                    "$(cat "$work/differ")"
            fi
        fi
    else
        cat "$work/rebuild.log"
        fail "the second build failed"
    fi

    if [ -n "$lintian_pid" ]; then
        wait "$lintian_pid"
        if grep -qE '^[EW]: ' "$work/lintian.log"; then
            fail "lintian complains:"
            cat "$work/lintian.log"
        fi
    fi
    ;;
zip)
    pack "$build" ZIP "$work/out"
    zip=$work/out/tlac-$version-win64.zip
    [ -f "$zip" ] || fail "no $(basename "$zip") among: $(ls "$work/out")"
    mkdir "$work/unpacked"
    (cd "$work/unpacked" && cmake -E tar xf "$zip") || fail "the ZIP does not unpack"
    top=$work/unpacked/tlac-$version-win64
    for file in README.md LICENSE $(cd "$root" && echo doc/*.md); do
        cmp -s "$root/$file" "$top/$file" || fail "the ZIP's $file is not the source's"
    done
    # The trace kits, whole, where the README's workflows look for them: trace/ARCH/.
    if [ -d "$top/trace" ]; then
        diff -r "$root/trace" "$top/trace" >/dev/null || fail "the ZIP's trace/ differs from trace/"
    else
        fail "the ZIP has no trace/"
    fi
    # The manual as plain text: no overstrikes or escape sequences, and its sections there.
    if [ -f "$top/tlac.txt" ]; then
        LC_ALL=C grep -q $'[\b\e]' "$top/tlac.txt" && fail "tlac.txt holds control characters"
        for section in NAME SYNOPSIS DESCRIPTION; do
            grep -q "^$section" "$top/tlac.txt" || fail "tlac.txt has no $section section"
        done
    else
        fail "the ZIP has no tlac.txt"
    fi
    bin=$top/tlac.exe
    built=$build/tlac.exe
    # Windows line ends at any size: lines that are never instruction lines (they start in column
    # 1) come out as they went in, with the empty include line after them and every LF as CR LF,
    # past the program's own buffers and with line feeds in every place of a 64-byte piece.
    perl -e 'srand(5);
        my @body = (map(chr, 32 .. 126), "\t", "\r", "\x1a");
        for (1 .. 40000) {
            if (rand() < 0.2) { print "\n" x int(rand(70)); next }
            my $line = "L" . join("", map { $body[rand @body] } 1 .. int(rand(150)));
            $line .= "e" if $line =~ /\r$/;
            print "$line\n";
        }' >"$work/text.in"
    { cat "$work/text.in" && echo; } | perl -pe 's/\n/\r\n/g' >"$work/text.expected"
    if [ -f "$bin" ]; then
        "${emulator[@]}" "$bin" <"$work/text.in" | cmp -s - "$work/text.expected" ||
            fail "tlac.exe does not write each LF of $(wc -c <"$work/text.in") bytes as CR LF"
    fi
    ;;
*)
    echo "usage: package_test.sh install|deb|zip BUILD_DIR [EMULATOR...]" >&2
    exit 2
    ;;
esac

# A tlac.exe unpacked from a ZIP has no execute bit to check.
if [ -f "$bin" ] && { [ -x "$bin" ] || [ "$mode" = zip ]; }; then
    "${emulator[@]}" "$bin" -f -1 .include -2 trace.s -q <"$root/examples/hello.s" >"$work/out.s"
    status=$?
    [ "$status" -eq 0 ] || fail "the installed tlac exits with $status"
    "${emulator[@]}" "$built" -f -1 .include -2 trace.s -q <"$root/examples/hello.s" |
        cmp -s - "$work/out.s" || fail "the installed tlac writes other output than the built one"
else
    fail "$bin is missing"
fi
[ "$failed" -eq 0 ] && echo "$mode: the installed tlac and its files are in place and work"
exit "$failed"
