#!/usr/bin/env bash
# Runs every tlac workflow that README.md, the guides in doc/ and the manual page show, as
# written: each ```sh block of the README and the guides and each example (.EX/.EE) of the
# manual page that has a line starting with "tlac ". The README's and the guides' blocks
# run from a copy of the source tree, the manual page's from a folder holding the ARM
# example as prog.s, all with an installed tlac first on PATH. Each line must succeed; a
# block whose commands are missing here is skipped.
# Usage: doc_workflows.sh SOURCE_ROOT BUILD_DIR
set -u
root=$(realpath "$1")
build=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
skipped=0

cmake --install "$build" --prefix "$work/prefix" >/dev/null || {
    echo "FAIL: cmake --install"
    exit 1
}
export PATH=$work/prefix/bin:$PATH

# blocks START END FILE: the blocks between a line START and a line END (regular expressions)
# that have a line starting with "tlac ", each ended by a line holding only a form feed.
# A fourth argument, a regular expression, picks the blocks instead: those that match it.
blocks() {
    awk -v start="$1" -v end="$2" -v pick="${4:-(^|\n)tlac(-cc|-report)? }" '
         $0 ~ start { inside = 1; block = ""; next }
         $0 ~ end && inside { inside = 0; if (block ~ pick) printf "%s\f\n", block; next }
         inside { block = block $0 "\n" }' "$3"
}
readme_blocks() { blocks '^```sh$' '^```' "$root/README.md"; }
man_blocks() { # PAGE [PICK]
    blocks '^\\.EX$' '^\\.EE$' "$1" "${2:-}" |
        sed -e 's/\\-/-/g' -e 's/\\(dq/"/g' -e 's/\\(aq/'"'"'/g' -e 's/\\e/\\/g' -e 's/\\&//g'
}

# run_block NAME FOLDER: runs the block on standard input in FOLDER, line by line.
run_block() {
    local name=$1 folder=$2 block script line tool
    block=$(sed -e ':a' -e '/\\$/N; s/\\\n//; ta') # continued lines joined
    while IFS= read -r line; do
        [ -n "$line" ] || continue
        tool=${line%% *}
        tool=${tool%;}
        # Built-ins, assignments and the programs that the block itself builds need nothing.
        case $tool in cd | echo | export | *=* | ./*) continue ;; esac
        if ! command -v "$tool" >/dev/null; then
            echo "SKIP: $name: $tool is missing"
            skipped=$((skipped + 1))
            return
        fi
    done <<<"$block"
    script=$work/script.sh
    {
        echo 'set -o pipefail'
        while IFS= read -r line; do
            [ -n "$line" ] || continue
            printf '%s || { echo "FAIL: %s: %s" >&2; exit 1; }\n' "$line" "$name" "${line//\"/\\\"}"
        done <<<"$block"
    } >"$script"
    if (cd "$folder" && bash "$script") >"$work/log" 2>&1; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: $name"
        sed 's/^/    /' "$work/log" | tail -n 20
    fi
}

n=0
while IFS= read -r -d $'\f' block; do
    n=$((n + 1))
    rm -rf "$work/tree"
    mkdir -p "$work/tree"
    cp -r "$root/examples" "$root/trace" "$work/tree/"
    run_block "README block $n" "$work/tree" <<<"${block#$'\n'}"
done < <(readme_blocks)

# The guides in doc/, the same way.
for guide in "$root"/doc/*.md; do
    n=0
    while IFS= read -r -d $'\f' block; do
        n=$((n + 1))
        rm -rf "$work/tree"
        mkdir -p "$work/tree"
        cp -r "$root/examples" "$root/trace" "$work/tree/"
        run_block "doc/$(basename "$guide") block $n" "$work/tree" <<<"${block#$'\n'}"
    done < <(blocks '^```sh$' '^```' "$guide")
done

n=0
while IFS= read -r -d $'\f' block; do
    n=$((n + 1))
    rm -rf "$work/man"
    mkdir -p "$work/man"
    cp "$root/examples/arm/prog.s" "$work/man/prog.s"
    run_block "manual page example $n" "$work/man" <<<"${block#$'\n'}"
done < <(man_blocks "$root/doc/tlac.1")

# The other programs' manual pages: every example, in a folder holding the x86-64 example as
# prog.s and the trace kits.
for page in "$root"/doc/tlac-*.1; do
    n=0
    while IFS= read -r -d $'\f' block; do
        n=$((n + 1))
        rm -rf "$work/man"
        mkdir -p "$work/man"
        cp "$root/examples/x86_64/prog.s" "$work/man/prog.s"
        cp -r "$root/trace" "$work/man/"
        run_block "$(basename "$page") example $n" "$work/man" <<<"${block#$'\n'}"
    done < <(man_blocks "$page" .)
done

echo "doc workflows: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
