/* Stands in for a traced program: three records in the kits' table, whose counters it sets
 * itself, then it ends the way argv[1] (or, without the C library, the build) says. */
struct record {
    unsigned long address; /* in the low word, as the kits write it on 32-bit ARM too */
#if __SIZEOF_POINTER__ == 4
    unsigned long zero;
#endif
    unsigned long long count;
};
void first(void) {}
void second(void) {}
__attribute__((used, section("tlac_counts"), aligned(8))) static struct record records[3] = {
    {.address = (unsigned long)first},
    {.address = (unsigned long)second},
    {.address = (unsigned long)&records}};

static void count(void) {
    records[0].count = 7;
    records[1].count = 1ull << 40; /* all 64 bits are kept */
}

#ifdef NO_LIBC
void tlac_counts_dump(void);
/* As the kits' hook on the exit system call does: the counts first, then the exit. */
void _start(void) {
    count();
    tlac_counts_dump();
    tlac_counts_dump(); /* a second call writes nothing more */
#if defined(__x86_64__)
    __asm__ volatile("mov $60, %eax\n\tmov $3, %edi\n\tsyscall");
#elif defined(__aarch64__)
    __asm__ volatile("mov x8, #93\n\tmov x0, #3\n\tsvc #0");
#elif defined(__riscv)
    __asm__ volatile("li a7, 93\n\tli a0, 3\n\tecall");
#elif defined(__arm__)
    __asm__ volatile("mov r7, #1\n\tmov r0, #3\n\tsvc #0");
#endif
    for (;;) {
    }
}
#else
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
int main(int argc, char** argv) {
    count();
    const char* how = argc > 1 ? argv[1] : "return";
    if (strcmp(how, "exit") == 0)
        exit(4);
    if (strcmp(how, "abort") == 0)
        abort();
    if (strcmp(how, "segv") == 0)
        *(volatile int*)0 = 1;
    if (strcmp(how, "term") == 0)
        kill(getpid(), SIGTERM);
    if (strcmp(how, "ignored") == 0) { /* SIGTERM ignored before start: stays ignored */
        kill(getpid(), SIGTERM);
        return 6;
    }
    return 5;
}
#endif
