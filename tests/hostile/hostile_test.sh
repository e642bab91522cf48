#!/usr/bin/env bash
# Traced programs, tlac-report and tlac-cc used as careless or hostile users use them: the
# untraced build of program.c is the reference for every status and output, and no file that
# is not ours (a device made with mknod here, a source, a program, a counts file under another
# name) may change. Cases: handlers with SA_NODEFER and SA_RESETHAND that chain, SIGALRM,
# SIGPIPE, SIGTERM ignored by the parent, vfork+exec, a program that closes every descriptor
# or dup2()s over many, umask 077, odd TLAC_COUNTS names; report outputs that reach an input
# through a hard link or a symlink; tlac-cc's removal after an assembler error.
# Exits 77 (skipped) off x86-64 or without gcc.
# Usage: hostile_test.sh TLAC_CC TLAC_REPORT
set -u
cc_driver=$(realpath "$1")
report=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../checks.sh"
[ "$(uname -m)" = x86_64 ] || { echo "SKIP: native x86-64 only"; exit 77; }
for tool in gcc timeout mkfifo; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export TLAC_CC_CACHE=$work/cache
mkdir -m 700 cache
"$cc_driver" --count gcc -O1 -g -o traced "$here/program.c" &&
    gcc -O1 -g -o plain "$here/program.c" || { echo "FAIL: the program does not build"; exit 1; }

# same NAME MODE...: the traced run (counts in $work/c.counts) has the untraced run's status
# and output, and leaves a block.
same() {
    local name=$1
    shift
    timeout 20 ./plain "$@" >u.out 2>/dev/null
    local untraced=$?
    rm -f c.counts
    TLAC_COUNTS=$work/c.counts timeout 20 ./traced "$@" >t.out 2>/dev/null
    local traced=$?
    check "$name: status $traced, untraced $untraced" [ "$traced" -eq "$untraced" ]
    check "$name: output" cmp -s u.out t.out
    check "$name: counts left" grep -q TLACCNT c.counts
}
same "SA_NODEFER handler chaining" nodefer
same "SA_RESETHAND handler chaining" resethand
same "SIGALRM" alarm
same "closes every descriptor" closeall

# SIGPIPE on standard output: the program dies of it as untraced.
./plain pipe | head -1 >/dev/null
untraced=${PIPESTATUS[0]}
rm -f c.counts
TLAC_COUNTS=$work/c.counts ./traced pipe | head -1 >/dev/null
traced=${PIPESTATUS[0]}
check "SIGPIPE: status $traced, untraced $untraced" [ "$traced" -eq "$untraced" ]
check "SIGPIPE: counts left" grep -q TLACCNT c.counts

# SIGTERM ignored by the parent (nohup) stays ignored.
ignored() { # PROGRAM: its status after a SIGTERM
    (
        trap '' TERM
        TLAC_COUNTS=$work/i.counts "./$1" wait >/dev/null &
        pid=$!
        sleep 0.3
        kill -TERM "$pid"
        wait "$pid"
    )
}
ignored plain
untraced=$?
ignored traced
traced=$?
check "SIGTERM ignored by the parent: status $traced, untraced $untraced" [ "$traced" -eq "$untraced" ]

# vfork+exec: parent and child each leave a block under their own %p.
rm -f v-*.counts
TLAC_COUNTS=$work/v-%p.counts ./traced vfork >t.out
./plain vfork >u.out
check "vfork+exec: output" cmp -s u.out t.out
check "vfork+exec: two counts files" [ "$(ls v-*.counts | wc -l)" -eq 2 ]

# Descriptors 1 and 3..63 all the program's own file: only the program's output goes there.
rm -f c.counts
TLAC_COUNTS=$work/c.counts ./traced dup2 "$work/t.file"
./plain dup2 "$work/u.file"
check "dup2 over descriptors: the program's file" cmp -s u.file t.file
check "dup2 over descriptors: counts left" grep -q TLACCNT c.counts

# The counts file under umask 077 is the user's alone.
rm -f c.counts
(umask 077 && TLAC_COUNTS=$work/c.counts ./traced >/dev/null)
check "umask 077: mode 600" [ "$(stat -c %a c.counts)" = 600 ]

# Names that cannot be made: the program runs as untraced, in silence.
./plain >u.out
for name in "nowhere/x.counts" "$(printf '%%p%.0s' $(seq 3000))" "$(printf 'n%.0s' $(seq 5000))"; do
    TLAC_COUNTS=$work/$name ./traced >t.out 2>t.err
    status=$?
    check "TLAC_COUNTS of ${#name} bytes: status $status" [ "$status" -eq 0 ]
    check "TLAC_COUNTS of ${#name} bytes: output" cmp -s u.out t.out
    check "TLAC_COUNTS of ${#name} bytes: silent" is_empty t.err
done

# tlac-report: an output that reaches an input through a hard link or a symlink is refused,
# and the input stays as it was.
mkdir src
cp "$here/program.c" src/p.c
"$cc_driver" --count gcc -O1 -g -o p src/p.c || { echo "FAIL: p does not build"; exit 1; }
TLAC_COUNTS=$work/p.counts ./p >/dev/null
cp p.counts p.counts.kept
cp p p.kept
cp src/p.c p.c.kept
ln p.counts hard.counts
refused() { # NAME OPTION... : status 2 and every input intact
    local name=$1
    shift
    "$report" "$@" >/dev/null 2>r.err
    local status=$?
    check "$name: status $status" [ "$status" -eq 2 ]
    check "$name: counts intact" cmp -s p.counts p.counts.kept
    check "$name: program intact" cmp -s p p.kept
    check "$name: source intact" cmp -s src/p.c p.c.kept
}
refused "--lcov a hard link of the counts" --lcov hard.counts p p.counts
refused "--lcov the source" --lcov src/p.c p p.counts
ln -s p.c src/p.c.gcov
refused "--annotate over a symlink to the source" --annotate src p p.counts
rm src/p.c.gcov
ln -s "$work/p" src/p.c.gcov
refused "--annotate over a symlink to the program" --annotate src p p.counts
rm src/p.c.gcov

# tlac-cc: after an assembler error only a regular output is removed (as gcc does).
printf 'int f(void) { __asm__("no_such_instruction"); return 0; }\n' >bad.c
if mknod device c 1 3 2>/dev/null; then
    "$cc_driver" --count gcc -c bad.c -o device 2>/dev/null
    check "assembler error: a device output is kept" [ -c device ]
fi
mkfifo fifo
(timeout 20 cat fifo >/dev/null) &
"$cc_driver" --count gcc -c bad.c -o fifo 2>/dev/null
wait
check "assembler error: a FIFO output is kept" [ -p fifo ]
echo stale >regular.o
"$cc_driver" --count gcc -c bad.c -o regular.o 2>/dev/null
check "assembler error: a regular output is removed" [ ! -e regular.o ]

# Threads racing through one loop (-pthread): every pass counted, as gcov counts them.
cat >threads.c <<'C'
#include <pthread.h>
static volatile long sink;
static void* work(void* arg) {
    for (long i = 0; i < 300000; i++)
        sink += i;
    return arg;
}
int main(void) {
    pthread_t t[4];
    for (int i = 0; i < 4; i++)
        pthread_create(&t[i], 0, work, 0);
    for (int i = 0; i < 4; i++)
        pthread_join(t[i], 0);
    return 0;
}
C
if "$cc_driver" --count gcc -O0 -g -pthread -o threads threads.c &&
    gcc --coverage -O0 -pthread -o threads_gcov threads.c; then
    TLAC_COUNTS=$work/threads.counts ./threads && ./threads_gcov
    "$report" --lcov threads.info threads threads.counts >/dev/null 2>&1
    gcov -t threads_gcov-threads.gcno 2>/dev/null |
        awk -F: '$2 + 0 >= 4 && $2 + 0 <= 5 { c = $1; gsub(/ /, "", c); print "DA:" $2 + 0 "," c }' >gcov.lines
    grep -E '^DA:(4|5),' threads.info >ours.lines
    check "-pthread: the loop's counts are gcov's ($(tr '\n' ' ' <ours.lines))" \
        bash -c '[ -s gcov.lines ] && cmp -s gcov.lines ours.lines'
else
    check "-pthread: the program builds" false
fi

# fork: the child starts from zero, so lines before the fork count once, as gcov counts them
# (the line of the fork call itself reads one more: the child returns from the call too).
cat >forks.c <<'C'
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
int main(void) {
    int s = 0;
    for (int i = 0; i < 10; i++)
        s += i;
    pid_t p = fork();
    if (p == 0)
        exit(s & 1);
    waitpid(p, 0, 0);
    return 0;
}
C
if "$cc_driver" --count gcc -O0 -g -o forks forks.c && gcc --coverage -O0 -o forks_gcov forks.c; then
    TLAC_COUNTS=$work/forks.counts ./forks && ./forks_gcov
    "$report" --lcov forks.info forks forks.counts >/dev/null 2>&1
    gcov -t forks_gcov-forks.gcno 2>/dev/null |
        awk -F: '$2 + 0 >= 6 && $2 + 0 <= 7 { c = $1; gsub(/ /, "", c); print "DA:" $2 + 0 "," c }' >gcov.lines
    grep -E '^DA:(6|7),' forks.info >ours.lines
    check "fork: the lines before it are gcov's ($(tr '\n' ' ' <ours.lines))" \
        bash -c '[ -s gcov.lines ] && cmp -s gcov.lines ours.lines'
else
    check "fork: the program builds" false
fi

# Code that tlac leaves untraced (a jump into slots of code, as libffi's) runs, but no count
# says so: its lines are in no record, never read as not run, and the summary names them.
cat >slots.S <<'S'
	.text
	.globl	pick
	.type	pick, @function
pick:	leaq	0f(%rip), %r11
	leaq	(%r11, %rdi, 8), %r11
	jmp	*%r11
	.balign	8
0:
	.balign 8; .org 0b + 0 * 8
	movl	$10, %eax
	ret
	.balign 8; .org 0b + 1 * 8
	movl	$11, %eax
	ret
	.size	pick, .-pick
	.globl	twice
	.type	twice, @function
twice:
	leal	(%rdi,%rdi), %eax
	ret
	.size	twice, .-twice
	.section .note.GNU-stack,"",@progbits
S
printf 'int pick(long);\nint twice(int);\nint main(void) { return pick(0) * 16 + pick(1) + twice(0); }\n' >slots.c
# Linked with --gc-sections too, which drops a section that is neither loaded nor debugging.
for link in "" "-Wl,--gc-sections"; do
    what="untraced code${link:+ ($link)}"
    rm -f slots.counts
    if "$cc_driver" --count gcc -O0 -g $link -o slots slots.c slots.S; then
        TLAC_COUNTS=$work/slots.counts ./slots
        check "$what: the program's status (171, $?)" [ $? -eq 171 ]
        "$report" --lcov slots.info slots slots.counts >slots.summary 2>&1
        check "$what: none of its lines is read as not run" \
            bash -c '! awk "/^SF:.*slots.S/,/end_of_record/" slots.info | grep -qE "^DA:([4-9]|1[0-5]),|^FN:4,"'
        check "$what: the traced function is counted" \
            bash -c 'awk "/^SF:.*slots.S/,/end_of_record/" slots.info | grep -qx "DA:19,1"'
        check "$what: the summary names its lines" \
            grep -q '^left out, untraced code (tlac --guard, tlac: off): 7 lines of slots.S' slots.summary
    else
        check "$what: the program builds" false
    fi
done

echo "hostile use: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
