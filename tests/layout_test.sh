#!/usr/bin/env bash
# The layout, drawn from the includes: the library tiers in src/lib each include only their own
# files and those of the tiers below them, and the programs (src/filter, src/cc, src/report) only
# their own and the libraries', never another program's. Every quoted include must name one file
# that its folder may see: none that only a program above has, none that two of them share.
# Then the same check on a small planted tree, which it must refuse.
# Usage: layout_test.sh SOURCE_ROOT
set -u
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The tiers from the bottom up: each may include what those before it hold.
tiers=(support formats flow arch)
programs=(filter cc report)

# check SRC: prints a line for each include that breaks the layout, and for a folder of
# SRC/lib that is no tier.
check() {
    local src=$1 folder name file include i t seen where
    for folder in "$src"/lib/*/; do
        name=$(basename "$folder")
        case " ${tiers[*]} " in *" $name "*) ;; *) echo "src/lib/$name: a folder in no tier" ;; esac
    done
    local -a places=()
    for t in "${tiers[@]}"; do places+=("lib/$t"); done
    for t in "${programs[@]}"; do places+=("$t"); done
    for place in "${places[@]}"; do
        [[ -d $src/$place ]] || continue
        # The folders that PLACE may include from: itself and the tiers below it (all of them
        # for a program).
        local -a allowed=("$place")
        if [[ $place == lib/* ]]; then
            for t in "${tiers[@]}"; do
                [[ lib/$t == "$place" ]] && break
                allowed+=("lib/$t")
            done
        else
            for t in "${tiers[@]}"; do allowed+=("lib/$t"); done
        fi
        for file in "$src/$place"/*.cpp "$src/$place"/*.hpp; do
            [[ -f $file ]] || continue
            while IFS= read -r include; do
                seen=0
                for i in "${allowed[@]}"; do
                    [[ -f $src/$i/$include ]] && seen=$((seen + 1))
                done
                if ((seen == 1)); then
                    continue
                elif ((seen > 1)); then
                    echo "src/$place/$(basename "$file"): \"$include\" is in two of the folders it sees"
                    continue
                fi
                where=""
                for i in "${places[@]}"; do
                    [[ -f $src/$i/$include ]] && where+=" src/$i"
                done
                echo "src/$place/$(basename "$file"): \"$include\" is not below it (found in:${where:- nowhere})"
            done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
        done
    done
}

failed=0
problems=$(check "$root/src")
if [[ -n $problems ]]; then
    echo "FAIL: the includes break the layout:"
    echo "$problems"
    failed=1
fi

# A planted tree: a support file that includes a report header, a formats header that a
# support file includes, a program that includes another's, and a folder in no tier.
mkdir -p "$work/src/lib/support" "$work/src/lib/formats" "$work/src/lib/extra" "$work/src/report" \
    "$work/src/cc"
echo '#include "model.hpp"' >"$work/src/lib/support/a.cpp"
echo '#include "reader.hpp"' >"$work/src/lib/support/b.cpp"
: >"$work/src/lib/formats/reader.hpp"
: >"$work/src/report/model.hpp"
echo '#include "reader.hpp"' >"$work/src/report/ok.cpp"
echo '#include "model.hpp"' >"$work/src/cc/c.cpp"
planted=$(check "$work/src")
for expected in 'src/lib/support/a.cpp: "model.hpp" is not below it (found in: src/report)' \
    'src/lib/support/b.cpp: "reader.hpp" is not below it (found in: src/lib/formats)' \
    'src/cc/c.cpp: "model.hpp" is not below it (found in: src/report)' \
    'src/lib/extra: a folder in no tier'; do
    if ! grep -qxF "$expected" <<<"$planted"; then
        echo "FAIL: the planted tree's fault not found: $expected"
        failed=1
    fi
done
if grep -q "ok.cpp" <<<"$planted"; then
    echo "FAIL: a program that includes a library's header was refused"
    failed=1
fi
exit $failed
