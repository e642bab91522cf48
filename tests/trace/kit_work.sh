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
# check_kit_includes ARCH AS FORM...: the kit's files bring each other in as "trace/ARCH/NAME",
# found from the working directory or an -I folder (tlac-cc gives the kit's parent as -I).
# From another folder, each FORM.s must assemble with -I and, without it, stop with as's
# message naming the missing file, never assemble without its shared part. Uses fail().
check_kit_includes() {
    local arch=$1 as=$2 form
    shift 2
    mkdir -p elsewhere
    printf '\tnop\n' >elsewhere/nop.s
    for form in "$@"; do
        (cd elsewhere && "$as" -I "$work" -o nop.o "$work/trace/$arch/$form.s" nop.s) ||
            fail "includes: $form.s does not assemble from another folder with -I"
        if (cd elsewhere && "$as" -o nop.o "$work/trace/$arch/$form.s" nop.s 2>err); then
            fail "includes: $form.s assembles from another folder without -I"
        elif ! grep -q "can't open trace/$arch/[a-z]*\.s for reading" elsewhere/err; then
            fail "includes: $form.s without -I: $(head -n 1 elsewhere/err)"
        fi
    done
}
