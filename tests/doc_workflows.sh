#!/usr/bin/env bash
# Runs every workflow that the documentation shows, as written: each ```sh block of README.md
# and of every guide doc/*.md, and each example (.EX/.EE) of tlac's manual page, that has a
# line starting with "tlac ", "tlac-report " or "tlac-cc ", and every example of the other
# programs' manual pages (whose workflows may start with make or cmake), with the installed
# programs first on PATH. A block that names a file of the source tree (examples/..., trace/...)
# runs at the top of a fresh copy of the tree, as its guide says, and must leave every file of
# the tree as it was; any other block runs in an empty folder. A manual page's examples also find
# an example program there as prog.s: the ARM one for tlac.1, the x86-64 one for the others.
# Each line must succeed; a block whose commands (or the compilers it gives tlac-cc) are missing
# here is skipped. Prints a count for each file.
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

# The source tree as a reader has it: no build folders, no history, no benchmark inputs.
tar -C "$root" --exclude=./.git --exclude='./build*' --exclude=./bench/out -cf "$work/tree.tar" . || {
    echo "FAIL: cannot copy the source tree"
    exit 1
}
# What a block must leave as it was, and the folders whose names make a block one of the tree's.
mkdir "$work/tree"
tar -C "$work/tree" -xf "$work/tree.tar"
(cd "$work/tree" && find . -type f -print0 | sort -z | xargs -0 md5sum) >"$work/tree.md5"
tree_folders=$(cd "$work/tree" && find . -mindepth 1 -maxdepth 1 -type d ! -name '.*' -printf '%f\n' |
    paste -sd '|')
names_tree_file() { # BLOCK: true when the block names a path in one of the tree's folders
    grep -Eq "(^|[^A-Za-z0-9_./-])($tree_folders)/" <<<"$1"
}

# blocks START END FILE [PICK]: the blocks between a line START and a line END (regular
# expressions) that have a line starting with one of the programs, or else that match PICK, each
# ended by a line holding only a form feed.
blocks() {
    awk -v start="$1" -v end="$2" -v pick="${4:-(^|\n)tlac(-cc|-report)? }" '
         $0 ~ start && !inside { inside = 1; block = ""; next }
         $0 ~ end && inside { inside = 0; if (block ~ pick) printf "%s\f\n", block; next }
         inside { block = block $0 "\n" }' "$3"
}
markdown_blocks() { blocks '^```sh$' '^```' "$1"; }
man_blocks() { # PAGE: tlac.1's blocks that run the programs, every block of the others
    local pick=.
    [ "$(basename "$1")" = tlac.1 ] && pick=
    blocks '^\\.EX$' '^\\.EE$' "$1" "$pick" |
        sed -e 's/\\-/-/g' -e 's/\\(dq/"/g' -e 's/\\(aq/'"'"'/g' -e 's/\\e/\\/g' -e 's/\\&//g'
}

# run_block NAME FOLDER: runs the block on standard input in FOLDER, line by line.
run_block() {
    local name=$1 folder=$2 block script line tool needed
    block=$(sed -e ':a' -e '/\\$/N; s/\\\n//; ta') # continued lines joined
    while IFS= read -r line; do
        [ -n "$line" ] || continue
        # The command after any assignments, and each compiler that tlac-cc is given.
        tool=$(sed -E 's/^([A-Za-z_][A-Za-z0-9_]*=[^] "'"'"'$()]* +)+//; s/[ ;].*//' <<<"$line")
        mapfile -t needed < <(grep -o -E 'tlac-cc( +--?[a-z-]+)* +[A-Za-z0-9_.+][A-Za-z0-9_.+-]*' <<<"$line" |
            awk '{ print $NF }')
        for tool in "$tool" "${needed[@]}"; do
            # Built-ins, assignments and the programs that the block itself builds need nothing.
            case $tool in cd | echo | export | *=* | ./* | '') continue ;; esac
            if ! command -v "$tool" >/dev/null; then
                echo "SKIP: $name: $tool is missing"
                file_skipped=$((file_skipped + 1))
                return
            fi
        done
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
        if [ "$folder" = "$work/tree" ] &&
            ! (cd "$folder" && md5sum -c --quiet "$work/tree.md5") >"$work/log" 2>&1; then
            file_failed=$((file_failed + 1))
            echo "FAIL: $name changes files of the source tree:"
            sed 's/^/    /' "$work/log" | head -n 10
            return
        fi
        file_passed=$((file_passed + 1))
    else
        file_failed=$((file_failed + 1))
        echo "FAIL: $name"
        sed 's/^/    /' "$work/log" | tail -n 20
    fi
}

# run_file FILE KIND: every block of one file, each in a fresh folder; KIND is markdown or man.
run_file() {
    local file=$1 kind=$2 label=${1#"$root"/} n=0 block example
    file_passed=0 file_failed=0 file_skipped=0
    while IFS= read -r -d $'\f' block; do
        n=$((n + 1))
        folder=$work/empty
        names_tree_file "$block" && folder=$work/tree
        rm -rf "$folder"
        mkdir "$folder"
        [ "$folder" = "$work/empty" ] || tar -C "$folder" -xf "$work/tree.tar"
        if [ "$kind" = man ]; then
            if [ "$(basename "$file")" = tlac.1 ]; then example=arm; else example=x86_64; fi
            cp "$root/examples/$example/prog.s" "$folder/prog.s"
        fi
        run_block "$label, block $n" "$folder" <<<"${block#$'\n'}"
    done < <("${kind}_blocks" "$file")
    echo "$label: $file_passed passed, $file_failed failed, $file_skipped skipped"
    passed=$((passed + file_passed))
    failed=$((failed + file_failed))
    skipped=$((skipped + file_skipped))
}

run_file "$root/README.md" markdown
for guide in "$root"/doc/*.md; do
    [ -e "$guide" ] && run_file "$guide" markdown
done
for page in "$root"/doc/*.1; do
    [ -e "$page" ] && run_file "$page" man
done

echo "doc workflows: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
