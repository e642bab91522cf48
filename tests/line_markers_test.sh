#!/usr/bin/env bash
# Assembles traced files with `as -g` on each architecture present and checks their line tables
# with objdump and addr2line: every instruction of the program keeps its file and line, and every
# trace point is charged to the instruction line that it follows (or, with --before and
# --leaders, precedes).
# Sources: hand-written .s files, the same as .S through cpp, and gcc -g -S output.
# Usage: line_markers_test.sh TLAC
set -u
tlac=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/checks.sh
. "$here/checks.sh"
sources=$here/line_markers
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ARCH TOOL-PREFIX COMMENT TRAP TLAC-OPTIONS: the trace point is one instruction that the programs
# never use, so that it stands out in the disassembly.
# INSTRUCTION: one that the bodies below repeat.
targets=(
    "x86_64|x86_64-linux-gnu-|#|int3|inc %eax|"
    "aarch64|aarch64-linux-gnu-|/|brk #0x77|add x0, x0, 1|"
    "arm|arm-linux-gnueabihf-|@|bkpt 0x77|adds r0, r0, #1|--it-blocks"
    "riscv64|riscv64-linux-gnu-|#|ebreak|addi a0, a0, 1|"
)
if [ "$(uname -m)" = x86_64 ] && ! command -v x86_64-linux-gnu-as >/dev/null; then
    targets[0]="x86_64||#|int3|inc %eax|"
fi

# OBJECT: one line per instruction in address order, `MNEMONIC FILE:LINE`, the trace points as
# TRAP; alignment padding is left out.
line_list() {
    local object=$1
    "${tools}objdump" -d --no-show-raw-insn "$object" |
        awk -F'\t' '/^ *[0-9a-f]+:\t/ { sub(/^ */, "", $1); sub(/:$/, "", $1); print $1 "\t" $2 }' |
        grep -Ev $'\t''(nop|xchg +%ax,%ax|(data16 +)*cs +nop|\.)' >"$work/insns"
    cut -f1 "$work/insns" | sed 's/^/0x/' | xargs "${tools}addr2line" --basenames -e "$object" \
        >"$work/where"
    cut -f2 "$work/insns" | awk '{ print $1 }' | paste -d' ' - "$work/where" |
        sed "s/^$trap_mnemonic /TRAP /"
}

# Checks that the traced list keeps the plain list's instructions and charges each trace point
# to the instruction after it (before) or before it (after). Prints what is wrong.
compare_lists() { # PLAIN TRACED before|after
    awk -v placement="$3" '
        NR == FNR { plain[++np] = $0; next }
        $1 == "TRAP" { trap_at[++nt] = nq; trap_where[nt] = $2; next }
        { traced[++nq] = $0 }
        END {
            bad = 0
            if (np != nq) { print "instructions: " np " plain, " nq " traced"; bad = 1 }
            for (i = 1; i <= np && i <= nq; i++)
                if (plain[i] != traced[i]) { print "instruction " i ": " plain[i] " became " traced[i]; bad = 1 }
            if (nt == 0) { print "no trace point"; bad = 1 }
            for (t = 1; t <= nt; t++) {
                k = placement == "before" ? trap_at[t] + 1 : trap_at[t]
                if (k < 1 || k > nq) { print "trace point " t " has no instruction " placement " it"; bad = 1; continue }
                split(traced[k], w, " ")
                if (w[2] != trap_where[t]) { print "trace point " t " at " trap_where[t] ", its instruction at " w[2]; bad = 1 }
            }
            exit bad
        }' "$1" "$2"
}

# NAME SOURCE AS-INPUT-NAME TLAC-OPTIONS...: assembles SOURCE plain and traced, and compares.
check_source() {
    local name=$1 source=$2 as_name=$3
    shift 3
    local placement=after
    case " $* " in *" --before "* | *" --leaders "*) placement=before ;; esac
    [ "$source" -ef "$work/$as_name" ] || cp "$source" "$work/$as_name"
    (cd "$work" && "${tools}as" -g -o plain.o "$as_name" 2>"$work/as-err") ||
        { fail "$name: the plain source does not assemble: $(head -3 "$work/as-err")"; return; }
    # The macro comes in by the prelude, or (without one) as a file of its own ahead.
    if [ "$prelude" = yes ]; then
        "$tlac" -c "$comment" "$@" --prelude '.include "debug.s"' <"$source" >"$work/traced.s"
        ahead=()
    else
        "$tlac" -c "$comment" "$@" <"$source" >"$work/traced.s"
        ahead=(debug.s)
    fi
    (cd "$work" && "${tools}as" -g -o traced.o "${ahead[@]}" traced.s 2>"$work/as-err") ||
        { fail "$name: the traced source does not assemble: $(head -3 "$work/as-err")"; return; }
    line_list "$work/plain.o" >"$work/plain.list"
    line_list "$work/traced.o" >"$work/traced.list"
    if compare_lists "$work/plain.list" "$work/traced.list" "$placement" >"$work/why"; then
        pass
    else
        fail "$name: $(head -5 "$work/why" | tr '\n' ';')"
    fi
    # Every debug line is a trace point in the object (bodies repeat and skip some).
    [ "$count" = yes ] || return
    local debug_lines traps
    debug_lines=$(grep -c '^ DEBUG_CODE$' "$work/traced.s")
    traps=$(grep -c '^TRAP ' "$work/traced.list")
    check "$name: $debug_lines debug lines, $traps trace points" [ "$debug_lines" -eq "$traps" ]
}

count=yes
prelude=yes
ran=0
for target in "${targets[@]}"; do
    IFS='|' read -r arch tools comment trap_instruction instruction arch_options <<<"$target"
    if ! command -v "${tools}as" >/dev/null || ! command -v "${tools}addr2line" >/dev/null; then
        echo "SKIP: ${tools}as or ${tools}addr2line is not installed: no checks for $arch"
        continue
    fi
    ran=$((ran + 1))
    trap_mnemonic=${trap_instruction%% *}
    printf '\t.macro DEBUG_CODE\n\t%s\n\t.endm\n' "$trap_instruction" >"$work/debug.s"
    # shellcheck disable=SC2206 # the options are words
    options=($arch_options)
    program=$sources/$arch.s
    # After every instruction line a prefix would be cut from its instruction: there, each
    # prefix (and the TLS sequence) shares a line with it.
    perl -0pe 's/^(\t(?:rep|lock|movprfx\t[^\n]*))\n\t/$1; /mg;
        s/^(\t[^\n]*\@tlsgd[^\n]*)\n\t([^\n]*)\n\t([^\n]*)\n\t/$1; $2; $3; /mg' \
        "$program" >"$work/joined.s"

    # A hand-written file, and a name that needs escapes.
    check_source "$arch .s" "$work/joined.s" 'my "prog".s' "${options[@]}" \
        --line-markers 'my "prog".s'
    check_source "$arch .s, --labels" "$work/joined.s" 'my "prog".s' "${options[@]}" --labels \
        --line-markers 'my "prog".s'
    check_source "$arch .s, --before --labels" "$program" prog.s "${options[@]}" --before \
        --labels --line-markers prog.s
    check_source "$arch .s, --before" "$program" prog.s "${options[@]}" --before \
        --line-markers prog.s
    prelude=no
    check_source "$arch .s, the macro file ahead" "$work/joined.s" prog.s "${options[@]}" \
        --line-markers prog.s
    check_source "$arch .s, the macro file ahead, --before" "$program" prog.s "${options[@]}" \
        --before --line-markers prog.s
    prelude=yes
    check_source "$arch .s, --leaders" "$program" prog.s "${options[@]}" --leaders \
        --line-markers prog.s

    # Repeated, skipped and macro bodies, after which as may lose count of the lines.
    printf '\t.text\n\t.rept 2\n\t%s\n\t.endr\n\t.if 0\n\t%s\n\t.else\n\t%s\n\t.endif\n\t.irp n, 1, 2\n\t%s\n\t.endr\n\t.macro TWICE\n\t%s\n\n\t%s\n\t.endm\n\tTWICE\n\t%s\n\tTWICE\n\t.if 1\n\t%s\n\t.endif\n\t%s\n' \
        "$instruction" "$instruction" "$instruction" "$instruction" "$instruction" "$instruction" \
        "$instruction" "$instruction" "$instruction" >"$work/bodies.s"
    count=no
    check_source "$arch bodies" "$work/bodies.s" bodies.s "${options[@]}" --line-markers bodies.s
    check_source "$arch bodies, --before" "$work/bodies.s" bodies.s "${options[@]}" --before \
        --line-markers bodies.s
    count=yes

    # The same through cpp: its markers, not the name given, name the lines.
    for variant in joined before; do
        source=$work/joined.s
        [ "$variant" = before ] && source=$program
        { printf '#include "defs.h"\n/* a comment\n   over lines */\n'; cat "$source"; } >"$work/prog.S"
        cp "$sources/defs.h" "$work/defs.h"
        if ! gcc -E -x assembler-with-cpp -o "$work/prog.i" "$work/prog.S" 2>"$work/cpp-err"; then
            fail "$arch .S: cpp failed: $(head -3 "$work/cpp-err")"
            continue
        fi
        if [ "$variant" = before ]; then
            check_source "$arch .S through cpp, --before --labels" "$work/prog.i" prog.i \
                "${options[@]}" --before --labels --line-markers other.S
        else
            check_source "$arch .S through cpp" "$work/prog.i" prog.i "${options[@]}" --labels \
                --line-markers other.S
        fi
    done
    check "$arch .S: the lines are those of prog.S" grep -q ' prog.S:' "$work/traced.list"

    # gcc -g -S output: the compiler's .loc lines name the C lines, and trace points inherit them.
    if command -v "${tools}gcc" >/dev/null; then
        "${tools}gcc" -g -O1 -S -o "$work/collatz.s" "$sources/collatz.c"
        check_source "$arch gcc -g -S" "$work/collatz.s" collatz.s "${options[@]}" \
            --line-markers collatz.s
        check_source "$arch gcc -g -S, --before" "$work/collatz.s" collatz.s "${options[@]}" \
            --before --line-markers collatz.s
        check_source "$arch gcc -g -S, --leaders" "$work/collatz.s" collatz.s "${options[@]}" \
            --leaders --line-markers collatz.s
        check "$arch gcc -g -S: the lines are those of collatz.c" grep -q ' collatz.c:' \
            "$work/traced.list"
    else
        echo "SKIP: ${tools}gcc is not installed: no gcc -S checks for $arch"
    fi
done
# Position-independent code, traced before each instruction with a nop for a trace point,
# linked and run: it must give the same result (on ARM a label like .LPIC0 must stay at the
# instruction that reads pc).
run_pic() { # TRIPLE-PREFIX QEMU COMMENT OPTIONS...
    local tools=$1 qemu=$2 comment=$3
    shift 3
    local sysroot=()
    [ -n "$qemu" ] && sysroot=(-L "/usr/${tools%-}")
    "${tools}gcc" -O2 -fPIC -S -o "$work/pic.s" "$sources/pic.c" || return 1
    printf '\t.macro DEBUG_CODE\n\tnop\n\t.endm\n' >"$work/nop.s"
    (cd "$work" && "${tools}gcc" -fPIC -o pic pic.s) || return 1
    "$tlac" -c "$comment" "$@" --prelude '.include "nop.s"' <"$work/pic.s" >"$work/pic_traced.s"
    (cd "$work" && "${tools}gcc" -fPIC -o pic_traced pic_traced.s) || return 1
    local plain traced
    (cd "$work" && ${qemu:+"$qemu" "${sysroot[@]}"} ./pic)
    plain=$?
    (cd "$work" && ${qemu:+"$qemu" "${sysroot[@]}"} ./pic_traced)
    traced=$?
    [ "$plain" -eq 17 ] && [ "$traced" -eq "$plain" ]
}
for target in "x86_64-linux-gnu-||#|" "aarch64-linux-gnu-|qemu-aarch64|/|" \
    "arm-linux-gnueabihf-|qemu-arm|@|--it-blocks" "riscv64-linux-gnu-|qemu-riscv64|#|"; do
    IFS='|' read -r tools qemu comment arch_options <<<"$target"
    [ "$tools" = x86_64-linux-gnu- ] && ! command -v "${tools}gcc" >/dev/null && tools=
    if ! command -v "${tools}gcc" >/dev/null || { [ -n "$qemu" ] && ! command -v "$qemu" >/dev/null; } ||
        { [ -n "$qemu" ] && [ ! -d "/usr/${tools%-}" ]; }; then
        echo "SKIP: ${tools}gcc, $qemu or its libraries are missing: no PIC run"
        continue
    fi
    ran=$((ran + 1))
    # shellcheck disable=SC2086 # the options are words
    for placement in --before --leaders; do
        check "PIC ${tools:-native} $placement: the traced program gives the same result" \
            run_pic "$tools" "$qemu" "$comment" $arch_options --labels $placement
    done
done

if [ "$ran" -eq 0 ]; then
    echo "SKIP: no assembler with addr2line for any architecture"
    exit 77
fi
echo "line_markers: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
