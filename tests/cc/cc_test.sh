#!/usr/bin/env bash
# tlac-cc as a compiler driver: what it traces, what it adds, what it passes through, how it
# fails. Runs the real gcc (and clang, the cross compilers and qemu-user where they are here).
# Usage: cc_test.sh TLAC_CC
set -u
tlac_cc=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../checks.sh"
command -v gcc >/dev/null || { echo "SKIP: gcc is missing"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export TLAC_CC_CACHE=$work/cache

# Objects traced by the step form call the kit's routine; an x86-64 trace point starts with
# lea -0x80(%rsp),%rsp.
traced_x86() { objdump -d "$1" | grep -q 'lea    -0x80(%rsp),%rsp'; }
has_section() { readelf -S "$1" 2>/dev/null | grep -q " $2 "; }

cat >sum.c <<'C'
#include <stdio.h>
int add(int a, int b);
int main(int argc, char **argv) {
    int s = 0;
    for (int i = 1; i <= 10; i++)
        s = add(s, i);
    printf("sum %d\n", s);
    return argc > 5;
}
C
printf 'int add(int a, int b) { return a + b; }\n' >add_arm.c
cat >add.s <<'S'
	.text
	.globl	add
add:
	lea	(%rdi,%rsi), %eax
	ret
	.section .note.GNU-stack,"",@progbits
S

# --- a C program and a hand-written .s, compiled, linked and run ------------------------------
"$tlac_cc" --step gcc -O2 -c sum.c -o sum.o && "$tlac_cc" --step gcc -c add.s -o add.o &&
    "$tlac_cc" --step gcc -o sum sum.o add.o
check "build through tlac-cc" [ -x sum ]
check "compiler output traced" traced_x86 sum.o
check "hand-written .s traced" traced_x86 add.o
./sum >out 2>steps
check "traced program prints what it should" grep -qx 'sum 55' out
check "traced program steps" [ "$(grep -c '^step 0x' steps)" -gt 40 ]
check "-g added when none was given" has_section sum.o .debug_line
check "hand-written .s gets line information" has_section add.o .debug_line

# The steps of add.s belong to add.s's own lines (the line markers): add has two instructions.
lines=$(objdump --dwarf=decodedline add.o | awk '$1 == "add.s" { print $2 }' | sort -un | tr '\n' ' ')
check "add.s's line table names its own lines ($lines)" [ "$lines" = "4 5 " ]

# -pipe: the compiler's output reaches the front on standard input.
"$tlac_cc" --step gcc -pipe -O2 -c sum.c -o pipe.o
check "-pipe: traced" traced_x86 pipe.o

# Standard input that cannot be read is no empty program: untraced, as fails; traced, nothing
# is built either.
mkdir -p stdin-folder
gcc -c -x assembler - -o stdin_plain.o <stdin-folder 2>/dev/null
check "stdin a folder: as fails untraced" [ $? -ne 0 ]
"$tlac_cc" --count gcc -c -x assembler - -o stdin_traced.o <stdin-folder 2>err
check "stdin a folder: tlac-cc fails too" [ $? -ne 0 ]
check "stdin a folder: no object" [ ! -e stdin_traced.o ]
check "stdin a folder: says so" grep -q '^tlac-cc: cannot read standard input: ' err

# A .S file: cpp's line markers keep the .S file's lines.
cat >twice.S <<'S'
#define DOUBLE(r) add r, r
	.text
	.globl	twice
twice:
	mov	%edi, %eax

	DOUBLE(%eax)
	ret
	.section .note.GNU-stack,"",@progbits
S
"$tlac_cc" --step gcc -c twice.S -o twice.o
check ".S traced" traced_x86 twice.o
lines=$(objdump --dwarf=decodedline twice.o | awk '$1 == "twice.S" { print $2 }' | sort -un | tr '\n' ' ')
check ".S keeps its own lines ($lines)" [ "$lines" = "5 7 8 " ]

# Two inputs to one run of as (-Wa, puts one before the compiler's): each traced once, one kit.
printf '\t.text\n\t.globl\tone\none:\n\tmov\t$1, %%eax\n\tret\n' >one.s
"$tlac_cc" --step gcc -c -Wa,one.s add.s -o two.o
check "two inputs to as, both traced" [ "$(objdump -d two.o | grep -c 'lea    -0x80(%rsp),%rsp')" -ge 4 ]
nm two.o | grep -q ' T one$' && nm two.o | grep -q ' T add$'
check "two inputs to as, both assembled" [ $? -eq 0 ]

# --- what passes through untouched -------------------------------------------------------------
gcc -E sum.c >plain.i 2>plain.err
"$tlac_cc" --step gcc -E sum.c >traced.i 2>traced.err
check "-E passes through" cmp -s plain.i traced.i
gcc -M sum.c >plain.d && "$tlac_cc" gcc -M sum.c >traced.d
check "-M passes through" cmp -s plain.d traced.d
check "--version of the compiler passes through" \
    [ "$("$tlac_cc" gcc --version | head -1)" = "$(gcc --version | head -1)" ]
printf 'int f(void) { return undeclared; }\n' >bad.c
gcc -c bad.c -o bad_plain.o 2>plain.err
plain_status=$?
"$tlac_cc" --step gcc -c bad.c -o bad.o 2>traced.err
traced_status=$?
check "a compile error keeps the compiler's status" [ "$traced_status" -eq "$plain_status" ]
check "a compile error keeps the compiler's diagnostics" cmp -s plain.err traced.err
gcc -g0 -c sum.c -o g0.o
"$tlac_cc" --step gcc -g0 -c sum.c -o g0_traced.o
check "-g0 of the user's is kept" bash -c '! readelf -S g0_traced.o | grep -q debug_line'
check "-g0 still traced" traced_x86 g0_traced.o

# --- errors -------------------------------------------------------------------------------------
"$tlac_cc" --step no-such-compiler-here -c sum.c -o x.o 2>err
check "missing compiler: status 2" [ $? -eq 2 ]
check "missing compiler: says so" grep -q 'cannot find the compiler no-such-compiler-here' err
"$tlac_cc" --step gcc -m32 -c sum.c -o m32.o 2>err
check "32-bit x86 is not served: status 2" [ $? -eq 2 ]
check "32-bit x86: says so" grep -q 'does not serve the target.*32-bit x86' err
check "32-bit x86: nothing built" [ ! -e m32.o ]
"$tlac_cc" --frobnicate gcc -c sum.c 2>err
check "unknown option: status 2" [ $? -eq 2 ]
TLAC_CC_FORM=bogus "$tlac_cc" gcc -c sum.c -o x.o 2>err
check "bad TLAC_CC_FORM: status 2" [ $? -eq 2 ]

# A hand-written file that assembles untraced but not traced: a byte that holds the size of
# code, which trace points make more than 255 (as only warns, "value ... truncated", where it
# knows the size at once). as must name the original line, 106.
{
    printf '\t.text\n\t.globl\tf\nf:\n'
    for i in $(seq 100); do printf '\tinc\t%%eax\n'; done
    printf '1:\tret\n\t.data\n\t.byte\t1b - f\n'
} >far.s
gcc -c far.s -o far_plain.o
check "far.s assembles untraced" [ -s far_plain.o ]
"$tlac_cc" --step gcc -c far.s -o far.o 2>err
status=$?
check "tracing error: a failed status" [ "$status" -ne 0 ]
check "tracing error: the original file and line" grep -q '^far.s:106: Error' err
check "tracing error: says that tracing caused it" grep -q 'tracing caused' err
check "tracing error: no object" [ ! -e far.o ]
# The same from C, through inline assembly: the C line is named.
cat >far.c <<'C'
int f(int x) {
    __asm__(".pushsection .data; .byte 1f - 0f; .popsection\n0:\n.rept 100\n\tinc %%eax\n.endr\n1:" ::: "eax");
    return x;
}
C
gcc -O2 -c far.c -o farc_plain.o
"$tlac_cc" --step gcc -O2 -c far.c -o farc.o 2>err
check "tracing error in C: a failed status" [ $? -ne 0 ]
check "tracing error in C: the C line" grep -q '^far.c:2: Error' err
check "tracing error in C: no object" [ ! -e farc.o ]
# An error of the program's own: as's own message, untraced, and no word of tracing.
printf '\t.text\n\tbogus_instruction\n' >own.s
gcc -c own.s -o own_plain.o 2>plain.err
"$tlac_cc" --step gcc -c own.s -o own.o 2>traced.err
check "the program's own error: as untraced" cmp -s plain.err traced.err

# A compiler that bypasses the front builds nothing traced: its output goes, status 2. One
# that drops tlac-cc's -B and its -Wa, settings, and clang's integrated assembler (which
# refuses the settings, so that it fails).
printf '#!/bin/sh\nfor a; do shift; case $a in -B) skip=1; continue ;; -Wa,--tlac-cc=*) continue ;; esac\n' >dropping-cc
printf '[ -n "$skip" ] && { skip=; continue; }; set -- "$@" "$a"; done\nexec gcc "$@"\n' >>dropping-cc
chmod +x dropping-cc
"$tlac_cc" --step ./dropping-cc -c sum.c -o dropped.o 2>err
check "untraced output refused: status 2" [ $? -eq 2 ]
check "untraced output refused: removed" [ ! -e dropped.o ]
check "untraced output refused: says so" grep -q 'assembled nothing through' err
if command -v clang >/dev/null; then
    printf '#!/bin/sh\nexec clang "$@" -fintegrated-as\n' >sneaky-cc
    chmod +x sneaky-cc
    "$tlac_cc" --step ./sneaky-cc -c sum.c -o sneaky.o 2>err
    check "integrated assembler: a failed status" [ $? -ne 0 ]
    check "integrated assembler: no object" [ ! -e sneaky.o ]
    "$tlac_cc" --step clang -O2 -c sum.c -o clang.o
    check "clang: traced through GNU as" traced_x86 clang.o
    "$tlac_cc" --count clang -O2 -c sum.c -o clang_count.o && "$tlac_cc" --count clang -O2 -c add.s -o clang_add.o
    "$tlac_cc" --count clang -Werror -o clang_prog clang_count.o clang_add.o 2>err
    check "clang: a link of objects under -Werror" [ $? -eq 0 ]
fi

# --- outputs: -o at a FIFO, a device, a symlink, standard output --------------------------------
# After a failure the output is removed only where gcc itself would remove it (a regular file):
# the state that each -o is left in is the untraced gcc's, for the program's own error (own.s),
# for an error that tracing causes (far.s, whose untraced reference is own.s) and for a build
# that works. /dev/stdout only in a mount namespace of its own, over a /dev of the test's own:
# GNU as and gcc themselves remove a symlink named by -o when they fail.
# state PATH: what PATH is, and for a symlink what it names.
state() {
    if [ -L "$1" ]; then
        echo "link to $(stat -L -c %F "$1" 2>/dev/null || echo nothing)"
    else
        stat -c %F "$1" 2>/dev/null || echo gone
    fi
}
# output_run KIND COMMAND...: COMMAND with -o at a fresh output of KIND; prints its state after.
output_run() {
    local kind=$1 reader=
    shift
    rm -rf out.t out.target
    case $kind in
    fifo) mkfifo out.t ;;
    fifo-read) mkfifo out.t && { cat out.t >/dev/null & reader=$!; } ;;
    symlink) echo keep >out.target && ln -s out.target out.t ;;
    dangling) ln -s out.target out.t ;;
    device) mknod out.t c 1 3 ;;
    esac
    timeout 20 "$@" -o out.t >/dev/null 2>&1 </dev/null
    [ -n "$reader" ] && { kill "$reader" 2>/dev/null; wait "$reader" 2>/dev/null; }
    state out.t
}
kinds=(fifo fifo-read symlink dangling)
mknod probe.dev c 1 3 2>/dev/null && kinds+=(device) && rm -f probe.dev
for kind in "${kinds[@]}"; do
    own=$(output_run "$kind" gcc -c own.s)
    good=$(output_run "$kind" gcc -c sum.c)
    check "-o $kind, own error: as gcc leaves it ($own)" \
        [ "$(output_run "$kind" "$tlac_cc" --step gcc -c own.s)" = "$own" ]
    check "-o $kind, tracing error: as gcc leaves it ($own)" \
        [ "$(output_run "$kind" "$tlac_cc" --step gcc -c far.s)" = "$own" ]
    check "-o $kind, a build: as gcc leaves it ($good)" \
        [ "$(output_run "$kind" "$tlac_cc" --count gcc -c sum.c)" = "$good" ]
done
if [ "${kinds[4]:-}" = device ]; then
    check "-o device, tracing error: still a device" \
        [ "$(output_run device "$tlac_cc" --step gcc -c far.s)" = "character special file" ]
fi
# An output that as cannot write is not blamed on tracing.
rm -f out.t && mkfifo out.t
timeout 20 "$tlac_cc" --step gcc -c sum.c -o out.t 2>err </dev/null
check "-o FIFO: no word of tracing" bash -c '! grep -q "tracing caused" err'
# /dev/stdout, on a pipe and on a file, in a private /dev.
stdout_before=$(stat -c %i%Y /dev/stdout)
if unshare -m true 2>/dev/null; then
    mkdir -p dev
    cat >stdout_run.sh <<'SH'
# Usage: stdout_run.sh DEV HOW COMMAND...: COMMAND -o /dev/stdout over the private /dev DEV.
dev=$1 how=$2
shift 2
mount --bind "$dev" /dev || exit 1
rm -f /dev/stdout /dev/null && ln -s /proc/self/fd/1 /dev/stdout && mknod /dev/null c 1 3
if [ "$how" = pipe ]; then "$@" -o /dev/stdout 2>/dev/null | cat >/dev/null; else "$@" -o /dev/stdout >stdout.file 2>/dev/null; fi
if [ -L /dev/stdout ]; then echo kept; else echo gone; fi
SH
    for how in pipe file; do
        for source in own.s sum.c; do
            plain=$(unshare -m bash stdout_run.sh "$work/dev" "$how" gcc -c "$source")
            traced=$(unshare -m bash stdout_run.sh "$work/dev" "$how" "$tlac_cc" --step gcc -c "$source")
            check "-o /dev/stdout on a $how, $source: as gcc leaves it ($plain)" [ "$traced" = "$plain" ]
        done
        plain=$(unshare -m bash stdout_run.sh "$work/dev" "$how" gcc -c own.s)
        traced=$(unshare -m bash stdout_run.sh "$work/dev" "$how" "$tlac_cc" --step gcc -c far.s)
        check "-o /dev/stdout on a $how, tracing error: as gcc leaves it ($plain)" [ "$traced" = "$plain" ]
    done
else
    echo "note: unshare -m is not allowed here: -o /dev/stdout not checked"
fi
check "the machine's /dev/stdout is untouched" [ "$(stat -c %i%Y /dev/stdout)" = "$stdout_before" ]

# --- what changes the object reaches the compiler's command line: ccache in front ----------------
# ccache as the compiler that tlac-cc runs (as its masquerade link on PATH puts it): the form
# is in ccache's key, and a cached object that ccache serves without the front is taken.
if command -v ccache >/dev/null; then
    mkdir -p masquerade && ln -sf "$(command -v ccache)" masquerade/gcc
    export CCACHE_DIR=$work/ccache
    # form_of OBJECT: the form that traced it, from its mark.
    form_of() { readelf -p .tlac_cc "$1" 2>/dev/null | sed -n 's/.*--tlac-cc=\([a-z]*\):.*/\1/p'; }
    for form in step count count hit; do
        TLAC_CC_FORM=$form "$tlac_cc" "$work/masquerade/gcc" -O2 -c sum.c -o cached.$form.o 2>err
        check "ccache, $form: status 0" [ $? -eq 0 ]
        check "ccache, $form: an object of the $form form ($(form_of cached.$form.o))" \
            [ "$(form_of cached.$form.o)" = "$form" ]
    done
    check "ccache: the second count build was a hit" \
        [ "$(ccache --print-stats | awk '$1 == "direct_cache_hit" { print $2 }')" -ge 1 ]
    # The issue's case: a count build must not link a step object.
    TLAC_CC_FORM=count "$tlac_cc" "$work/masquerade/gcc" -O2 -c add.s -o cached_add.o &&
        TLAC_CC_FORM=count "$tlac_cc" gcc -o cached_prog cached.count.o cached_add.o
    TLAC_COUNTS=cached.counts ./cached_prog >out 2>steps
    check "ccache: the count program runs" grep -qx 'sum 55' out
    check "ccache: the count program writes no steps" is_empty steps
    check "ccache: the count program writes its counts" [ -s cached.counts ]
    # ccache named after tlac-cc's options, as CMake's launcher list "tlac-cc;ccache" gives it.
    for form in step count; do
        "$tlac_cc" --$form ccache gcc -O2 -c sum.c -o named.$form.o 2>err
        check "tlac-cc ccache gcc, $form: status 0" [ $? -eq 0 ]
        check "tlac-cc ccache gcc, $form: an object of the $form form" [ "$(form_of named.$form.o)" = "$form" ]
    done
    "$tlac_cc" --count ccache gcc -E sum.c >named.i
    check "tlac-cc ccache gcc -E: passes through" cmp -s named.i plain.i
    unset CCACHE_DIR
else
    echo "note: ccache is missing: a compiler cache in front of the compiler not checked"
fi

# --- response files, code generation options, statuses ------------------------------------------
printf -- '-m32\n' >m32.rsp
"$tlac_cc" --count gcc @m32.rsp -c sum.c -o rsp32.o 2>err
check "-m32 in a response file: status 2" [ $? -eq 2 ]
check "-m32 in a response file: refused" grep -q 'does not serve the target.*32-bit x86' err
check "-m32 in a response file: nothing built" [ ! -e rsp32.o ]
printf -- '-c\n' >c.rsp
"$tlac_cc" --count gcc @c.rsp sum.c -o rspc.o 2>err
check "-c in a response file: status 0" [ $? -eq 0 ]
check "-c in a response file: no runtime added to a compile" is_empty err
check "-c in a response file: an object" sh -c "file rspc.o | grep -q relocatable"
printf -- '-E\n' >e.rsp
"$tlac_cc" --count gcc @e.rsp sum.c >rspe.i 2>err
check "-E in a response file: passes through" cmp -s rspe.i plain.i
printf -- '-S\n' >s.rsp
"$tlac_cc" --count gcc @s.rsp sum.c -o rsps.s && "$tlac_cc" --count gcc -S sum.c -o plain_s.s
check "-S in a response file: as -S" cmp -s rsps.s plain_s.s
# -masm=intel is the user's code's: the runtime keeps its own syntax.
gcc -masm=intel -O2 -o intel_plain sum.c add.s
"$tlac_cc" --count gcc -masm=intel -O2 -o intel sum.c add.s 2>err
check "-masm=intel: builds" [ $? -eq 0 ]
TLAC_COUNTS=intel.counts ./intel >out 2>/dev/null
check "-masm=intel: runs as untraced" [ "$(cat out)" = "$(./intel_plain)" ]
check "-masm=intel: counts written" [ -s intel.counts ]
TLAC_CC_BEFORE=yes "$tlac_cc" gcc -c sum.c -o before.o 2>err
check "TLAC_CC_BEFORE=yes: status 2" [ $? -eq 2 ]
check "TLAC_CC_BEFORE=yes: says so" grep -q "TLAC_CC_BEFORE is 'yes'" err
TLAC_CC_BEFORE=0 "$tlac_cc" gcc -c sum.c -o before.o
check "TLAC_CC_BEFORE=0: status 0" [ $? -eq 0 ]
TLAC_CC_TLAC=/bin/false "$tlac_cc" gcc -c sum.c -o failing.o 2>err
check "a failing tlac: status 2" [ $? -eq 2 ]
check "a failing tlac: names the source" grep -q 'tracing sum.c failed' err
mkdir -p emptykit/x86_64
TLAC_CC_KIT=$work/emptykit "$tlac_cc" gcc -c sum.c -o nokit.o 2>err
check "a kit without the form's file: status 2" [ $? -eq 2 ]
check "a kit without the form's file: says which" grep -q "the trace kit has no $work/emptykit/x86_64/count.s" err
"$tlac_cc" --step gcc -c far.s -o far.o 2>/dev/null
check "a tracing error: status 2" [ $? -eq 2 ]
# An assembler listing would show the traced file: refused.
"$tlac_cc" --step gcc -c sum.c -Wa,-adhln=listing.txt -o listed.o 2>err
check "-Wa,-adhln=FILE: status 2" [ $? -eq 2 ]
check "-Wa,-adhln=FILE: says why" grep -q 'assembler listing option -adhln=listing.txt' err
check "-Wa,-adhln=FILE: nothing written" sh -c '[ ! -e listing.txt ] && [ ! -e listed.o ]'
# A .S file that tracing breaks: the message names it and its line, not cpp's temporary file.
{
    printf '#define N 20\n\t.text\n\t.globl\tf\nf:\n'
    for i in $(seq 100); do printf '\tinc\t%%eax\n'; done
    printf '1:\tret\n\t.data\n\t.byte\t1b - f\n'
} >farS.S
"$tlac_cc" --step gcc -c farS.S -o farS.o 2>err
check ".S tracing error: names the file and line" grep -q 'tracing caused the assembler error above at farS.S:107: farS.S assembles' err
check ".S tracing error: no temporary file named" bash -c '! grep -q "/tmp/" err'

# --- the cached runtime: checked, built again when not whole -------------------------------------
export TLAC_CC_CACHE=$work/runtime-cache # gcc's runtime alone
"$tlac_cc" --count gcc -O2 -o cached_rt sum.c add.s
runtime=$(ls "$TLAC_CC_CACHE"/count_runtime-*.o)
check "the runtime is cached with its check" test -s "$runtime" -a -s "$runtime.sum"
cp "$runtime" runtime.good
for damage in "truncate -s 100" "truncate -s 0" "flip"; do
    if [ "$damage" = flip ]; then
        printf 'X' | dd of="$runtime" bs=1 seek=200 conv=notrunc status=none
    else
        $damage "$runtime"
    fi
    "$tlac_cc" --count gcc -O2 -o cached_rt sum.c add.s 2>err
    check "a cached runtime damaged ($damage): the link works" [ $? -eq 0 ]
    check "a cached runtime damaged ($damage): built again" cmp -s "$runtime" runtime.good
done
# A cache folder that others may write into is never used: what it holds is linked and run.
mkdir -p shared-cache && chmod 0777 shared-cache
TLAC_CC_CACHE=$work/shared-cache "$tlac_cc" --count gcc -O2 -o shared sum.c add.s 2>err
check "a cache folder others may write: status 2" [ $? -eq 2 ]
check "a cache folder others may write: says so" grep -q 'shared-cache is not ours alone' err
check "a cache folder others may write: nothing in it" [ -z "$(ls -A shared-cache)" ]
printf 'int missing(void);\nint main(void) { return missing(); }\n' >missing.c
"$tlac_cc" --count gcc -o missing missing.c 2>err
check "a failed link names the cached runtime" grep -q "had the kit's runtime $runtime from tlac-cc's cache" err

# --- make -j: many compiles and links at once, nothing shared between them ----------------------
mkdir proj && cd proj || exit 1
for n in 1 2 3 4 5 6 7 8; do
    printf 'int f%d(int x) { return x + %d; }\n' "$n" "$n" >f$n.c
done
printf '#include <stdio.h>\n' >main.c
for n in 1 2 3 4 5 6 7 8; do printf 'int f%d(int);\n' "$n" >>main.c; done
printf 'int main(void) { printf("%%d\\n", f1(f2(f3(f4(f5(f6(f7(f8(0))))))))); return 0; }\n' >>main.c
cat >Makefile <<'M'
objs = main.o f1.o f2.o f3.o f4.o f5.o f6.o f7.o f8.o
prog: $(objs)
	$(CC) -o $@ $(objs)
M
make -s -j8 CC="$tlac_cc --step gcc" >make.out 2>&1
check "make -j8 builds" [ -x prog ]
check "make -j8: every object traced" bash -c 'for o in *.o; do objdump -d $o | grep -q "lea    -0x80(%rsp),%rsp" || exit 1; done'
check "make -j8: the program runs" [ "$(./prog 2>/dev/null)" = 36 ]
cd ..

# --- other targets, under qemu-user --------------------------------------------------------------
# A switch that gcc -O2 turns into a table of byte offsets on AArch64 and Thumb-2: traced, it
# must still run right (tlac-cc adds -fno-jump-tables).
cat >switch.c <<'C'
#include <stdio.h>
static int pick(int i) {
    switch (i) {
    case 0: return 11; case 1: return 23; case 2: return 37; case 3: return 41;
    case 4: return 53; case 5: return 67; case 6: return 71; case 7: return 83;
    case 8: return 97; case 9: return 101; case 10: return 113; case 11: return 127;
    default: return -1;
    }
}
int main(int argc, char **argv) {
    (void)argv;
    for (int i = argc - 1; i < 13; i++)
        printf("%d\n", pick(i));
    return 0;
}
C
for triple in aarch64-linux-gnu arm-linux-gnueabihf riscv64-linux-gnu; do
    qemu=qemu-${triple%%-*}
    [ "$triple" = arm-linux-gnueabihf ] && qemu=qemu-arm
    if ! command -v "$triple-gcc" >/dev/null || ! command -v "$qemu" >/dev/null; then
        echo "note: $triple-gcc or $qemu missing: $triple not checked"
        continue
    fi
    for flags in "-O2" "-O2 -mthumb" "-Os"; do
        [ "$flags" = "-O2 -mthumb" ] && [ "$triple" != arm-linux-gnueabihf ] && continue
        "$triple-gcc" $flags -o "sw_plain" switch.c
        "$tlac_cc" --step "$triple-gcc" $flags -o sw switch.c
        "$qemu" -L "/usr/$triple" ./sw_plain >plain.out 2>/dev/null
        "$qemu" -L "/usr/$triple" ./sw >traced.out 2>steps
        check "$triple $flags: switch runs the same traced" cmp -s plain.out traced.out
        check "$triple $flags: switch steps" [ "$(grep -c '^step' steps)" -gt 13 ]
    done
done
# Counting with --before on ARM: gcc's position-independent code reads pc after a label
# (.LPIC0: add r0, pc), which a trace point must not come between.
if command -v arm-linux-gnueabihf-gcc >/dev/null && command -v qemu-arm >/dev/null; then
    # The ARM count and hit kits are for --before only: tlac-cc gives it to them always.
    for flags in "-O2" "-O2 -mthumb" "-O0 -marm"; do
        for form in "--count --before" "--hit" "--count" "--step --before"; do
            "$tlac_cc" $form arm-linux-gnueabihf-gcc $flags -o pic sum.c add_arm.c
            TLAC_COUNTS=pic-%p.counts qemu-arm -L /usr/arm-linux-gnueabihf ./pic >out 2>/dev/null
            check "arm $flags $form: position-independent code runs right" grep -qx 'sum 55' out
        done
    done
fi
# A hand-written ARM file that loads a constant with ldr rN, =VALUE (which the kit's far
# literal loads would break) still assembles and runs.
if command -v arm-linux-gnueabihf-gcc >/dev/null && command -v qemu-arm >/dev/null; then
    printf '\t.syntax unified\n\t.arm\n\t.text\n\t.globl\tadd\n\t.type\tadd, %%function\nadd:\n\tldr\tr2, =0\n' >add_const.s
    printf '\tadd\tr0, r0, r1\n\tadd\tr0, r0, r2\n\tbx\tlr\n\t.section .note.GNU-stack,"",%%progbits\n' >>add_const.s
    "$tlac_cc" --count arm-linux-gnueabihf-gcc -O2 -o const sum.c add_const.s
    qemu-arm -L /usr/arm-linux-gnueabihf ./const >out 2>/dev/null
    check "arm: ldr rN, =constant in a hand-written file" grep -qx 'sum 55' out
fi
# The same on RISC-V for a hand-written auipc, whose label %pcrel_lo names.
if command -v riscv64-linux-gnu-gcc >/dev/null && command -v qemu-riscv64 >/dev/null; then
    printf '\t.text\n\t.globl\tadd\nadd:\n.Lpcrel_hi0:\n\tauipc\ta2, %%pcrel_hi(bias)\n' >add_rv.s
    printf '\tlw\ta2, %%pcrel_lo(.Lpcrel_hi0)(a2)\n\taddw\ta0, a0, a1\n\taddw\ta0, a0, a2\n\tret\n' >>add_rv.s
    printf '\t.data\nbias:\t.word 0\n' >>add_rv.s
    "$tlac_cc" --count --before riscv64-linux-gnu-gcc -O2 -o rv sum.c add_rv.s
    TLAC_COUNTS=rv-%p.counts qemu-riscv64 -L /usr/riscv64-linux-gnu ./rv >out 2>/dev/null
    check "riscv64 --count --before: auipc keeps its label" grep -qx 'sum 55' out
    # An auipc that takes only its own address, as the base of a label difference: a trace
    # point between its label and it would move the base, and the sum (55 + 10 * 100) with it.
    # tlac keeps such an auipc at its label (--arch riscv64), and --guard leaves the function
    # untraced as well, for the label difference in its data.
    printf '\t.text\n\t.p2align 2\n.Lbias:\t.word 100\n.Loffset:\t.word .Lbias - .Lbase\n' >add_base.s
    printf '\t.globl\tadd\nadd:\n.Lbase:\n\tauipc\ta2, 0\n\tlla\tt0, .Loffset\n\tlw\tt0, 0(t0)\n' >>add_base.s
    printf '\tadd\ta2, a2, t0\n\tlw\ta2, 0(a2)\n\taddw\ta0, a0, a1\n\taddw\ta0, a0, a2\n\tret\n' >>add_base.s
    riscv64-linux-gnu-gcc -O2 -o base sum.c add_base.s
    qemu-riscv64 -L /usr/riscv64-linux-gnu ./base >untraced 2>/dev/null
    check "riscv64: the untraced auipc base" grep -qx 'sum 1055' untraced
    for form in "--count --before" "--hit" "--step --before"; do
        "$tlac_cc" $form riscv64-linux-gnu-gcc -O2 -o base sum.c add_base.s
        TLAC_COUNTS=base-%p.counts qemu-riscv64 -L /usr/riscv64-linux-gnu ./base >out 2>/dev/null
        check "riscv64 $form: an auipc after a label keeps it" grep -qxF "$(cat untraced)" out
    done
fi
if command -v arm-none-eabi-gcc >/dev/null; then
    "$tlac_cc" --step arm-none-eabi-gcc -mcpu=cortex-m3 -mthumb -O2 -c switch.c -o m3.o
    check "arm-none-eabi Cortex-M3: traced" bash -c 'arm-none-eabi-objdump -d m3.o | grep -q "bl.*tlac_step\|push	{lr}"'
fi

# A compiler that a signal ends ends tlac-cc by the same signal, as the build's shell would see
# the compiler end; one that exits with 130 is no SIGINT. Perl tells a signal from a status.
cat >ending-gcc <<'S'
#!/bin/sh
for a; do
    [ "$a" = -DTLAC_TEST_TERM ] && kill -TERM $$
    [ "$a" = -DTLAC_TEST_130 ] && exit 130
done
exec gcc "$@"
S
chmod +x ending-gcc
ended() { perl -e 'system(@ARGV); print(($? & 127) ? "signal " . ($? & 127) : "status " . ($? >> 8))' "$@"; }
check "a compiler ended by SIGTERM ends tlac-cc so" \
    [ "$(ended "$tlac_cc" --count ./ending-gcc -DTLAC_TEST_TERM -c sum.c -o ended.o 2>/dev/null)" = "signal 15" ]
check "a compiler's exit status 130 is tlac-cc's, no signal" \
    [ "$(ended "$tlac_cc" --count ./ending-gcc -DTLAC_TEST_130 -c sum.c -o ended.o 2>/dev/null)" = "status 130" ]

# The driver's report pipe: its write end reaches the compiler (for the front) and no other
# descriptor of tlac-cc's; the front keeps it from tlac and the real assembler. Each wrapper
# counts its descriptors on that pipe, which the compiler, run first, names.
cat >pipe-count <<'S'
#!/bin/sh
log=$1; shift
if [ -n "${TLAC_CC_REPORT_FD:-}" ]; then
    names=$(dirname "$log")/report.pipe
    [ -s "$names" ] || readlink "/proc/$$/fd/$TLAC_CC_REPORT_FD" >"$names"
    pipe=$(cat "$names")
    n=0
    for fd in /proc/$$/fd/*; do [ "$(readlink "$fd")" = "$pipe" ] && n=$((n + 1)); done
    echo "$n" >>"$log"
fi
exec "$@"
S
chmod +x pipe-count
printf '#!/bin/sh
exec "%s/pipe-count" "%s/compiler.fds" gcc "$@"
' "$work" "$work" >pipe-gcc
printf '#!/bin/sh
exec "%s/pipe-count" "%s/tlac.fds" "%s" "$@"
' "$work" "$work" "$(dirname "$tlac_cc")/tlac" >pipe-tlac
chmod +x pipe-gcc pipe-tlac
TLAC_CC_TLAC=$work/pipe-tlac "$tlac_cc" --count ./pipe-gcc -c sum.c -o piped.o
check "report pipe: traced through the wrappers" has_section piped.o .tlac_cc
check "report pipe: the compiler has it ($(cat report.pipe 2>&1))" grep -q '^pipe:' report.pipe
check "report pipe: the compiler holds its write end alone ($(cat compiler.fds 2>&1))" \
    [ "$(cat compiler.fds 2>/dev/null)" = 1 ]
check "report pipe: tlac holds none of it ($(cat tlac.fds 2>&1))" \
    [ "$(cat tlac.fds 2>/dev/null)" = 0 ]

# An object of another form is never linked in silence: mixed by hand, or served by a compiler
# cache in front of tlac-cc that cannot see TLAC_CC_FORM.
printf 'int main(void) { return 0; }\n' >forms.c
"$tlac_cc" --step gcc -c forms.c -o forms_step.o
"$tlac_cc" --count gcc forms_step.o -o forms_mixed 2>forms.err
status=$?
check "a step object in a count link: status 2 ($status)" [ "$status" -eq 2 ]
check "a step object in a count link: says which" grep -q 'forms_step.o holds an object traced in the step form, linked here in the count form' forms.err
check "a step object in a count link: nothing linked" [ ! -e forms_mixed ]
ar rc forms.a forms_step.o
"$tlac_cc" --hit gcc forms.a -o forms_mixed 2>/dev/null
check "a step object in an archive, in a hit link: status 2" [ $? -eq 2 ]
"$tlac_cc" --step gcc forms_step.o -o forms_same
check "a step object in a step link: linked" [ -x forms_same ]
if command -v ccache >/dev/null; then
    export CCACHE_DIR=$work/ccache-forms
    TLAC_CC_FORM=step ccache "$tlac_cc" gcc -c forms.c -o forms_cached.o
    TLAC_CC_FORM=count ccache "$tlac_cc" gcc -c forms.c -o forms_cached.o
    TLAC_CC_FORM=count ccache "$tlac_cc" gcc forms_cached.o -o forms_cached 2>/dev/null
    check "ccache in front, the form changed in the environment: the link refused" [ $? -eq 2 ]
    unset CCACHE_DIR
fi

echo "cc: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
