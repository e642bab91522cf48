# Sourced by the tests that cross-build Debian's zlib through tlac-cc twice, once as tlac-cc
# builds it and once with a tlac that drops one option, and compare the two.
# zlib_tarball CACHE: the path of zlib's source tarball in CACHE, fetched there if need be. Run
# in a subshell, which ends with status 77 (a skip) where there is no make, tar or source.
zlib_tarball() {
    local cache=$1 tool
    for tool in make apt-get tar; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing" >&2; exit 77; }
    done
    mkdir -p "$cache"
    ls "$cache"/zlib_*.orig.tar.* >/dev/null 2>&1 ||
        (cd "$cache" && apt-get source --download-only -qq zlib >fetch-zlib.log 2>&1)
    local tarball
    tarball=$(ls "$cache"/zlib_*.orig.tar.* 2>/dev/null | head -1)
    [ -n "$tarball" ] || { echo "SKIP: apt-get source zlib failed: see $cache/fetch-zlib.log" >&2; exit 77; }
    echo "$tarball"
}
# tlac_dropping TLAC OPTION FILE: writes FILE, a tlac that runs TLAC without OPTION.
tlac_dropping() {
    cat >"$3" <<EOF
#!/usr/bin/env bash
args=()
for arg in "\$@"; do [ "\$arg" = $2 ] || args+=("\$arg"); done
exec "$1" "\${args[@]}"
EOF
    chmod +x "$3"
}
