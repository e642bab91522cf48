# How the kit tests start, sourced by them: skipped where a tool is missing, then at work in a
# folder of their own holding a copy of the kit as trace/, removed when the test ends.
need_tools() { # TOOL...: exits 77 (skipped) at the first one missing
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
    done
}
enter_kit_work() { # ROOT: sets work, goes into it, copies ROOT/trace there
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    cd "$work" || exit 1
    cp -r "$1/trace" trace
}
