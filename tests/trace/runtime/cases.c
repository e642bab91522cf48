/* A program with records of its own in the kits' table (as prog.c), which ends the way argv[1]
 * says, for the runtime's cases where the traced program must behave as the untraced one:
 *   return          prints a line through stdio (buffered) and returns 0
 *   chain SIGNAL    installs a handler that chains to the action it replaced, then gets
 *                   SIGNAL (TERM, INT, USR1, ABRT, SEGV); prints "survived" if it lives on
 *   altstack [SIZE] an alternate signal stack of SIZE bytes (4 KiB) with a guard page below
 *                   it, then SIGTERM
 *   measure [SIZE]  the same stack, and a handler on it that chains to the replaced action
 *                   and prints on standard error how much of the stack that action used
 *   chdir DIR       changes directory to DIR, then returns
 *   modules LIB...  calls the traced library, then dlopens each plugin, calls it and
 *                   dlcloses all but the last; "modules-term" ends with SIGTERM instead
 * Destructors set the second and third counters, so that a dump before them shows zeros. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

struct record {
    unsigned long address;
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

__attribute__((destructor(101))) static void late(void) {
    records[1].count = 11; /* priority 101: the last destructor but one */
}
__attribute__((destructor)) static void plain(void) {
    records[2].count = 13;
}

static struct sigaction old;

static void say(const char* text) {
    ssize_t ignored = write(1, text, strlen(text));
    (void)ignored;
}

/* As crash reporters and language runtimes do: its own work, then the replaced action. */
static void chaining(int signal, siginfo_t* info, void* context) {
    say("mine\n");
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL) {
        sigaction(signal, &old, 0);
        raise(signal);
    } else if (old.sa_flags & SA_SIGINFO) {
        old.sa_sigaction(signal, info, context);
    } else if (old.sa_handler != SIG_IGN) {
        old.sa_handler(signal);
    }
}

static unsigned char* stack;

static void small_stack(const char* size_text) {
    size_t size = size_text ? (size_t)atol(size_text) : 4096, page = 4096;
    size = (size + page - 1) / page * page;
    unsigned char* area =
        mmap(0, page + size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED || mprotect(area, page, PROT_NONE) != 0)
        exit(90);
    stack = area + page; /* the page below is the guard */
    stack_t alternate = {.ss_sp = stack, .ss_size = size, .ss_flags = 0};
    if (sigaltstack(&alternate, 0) != 0)
        exit(91);
}

static unsigned char* volatile top;

/* Marks the stack below this frame, which is as deep as the frame of what the handler calls. */
__attribute__((noinline)) static void mark(void) {
    volatile unsigned char here = 0;
    top = (unsigned char*)&here - 128;
    for (volatile unsigned char* p = stack; p < top; ++p) /* no call: a PLT lookup's frame */
        *p = 0xa5;                                        /* would not fit here */
}

static void measuring(int signal, siginfo_t* info, void* context) {
    mark();
    if (old.sa_flags & SA_SIGINFO)
        old.sa_sigaction(signal, info, context);
    else if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN)
        old.sa_handler(signal);
    volatile unsigned char* low = stack;
    while (low < top && *low == 0xa5)
        ++low;
    char text[32] = "stack ", digits[16]; /* no stdio: its frames would not fit here */
    size_t n = 6, d = 0;
    for (size_t used = (size_t)(top - low); d == 0 || used > 0; used /= 10)
        digits[d++] = (char)('0' + used % 10);
    while (d > 0)
        text[n++] = digits[--d];
    text[n++] = '\n';
    ssize_t ignored = write(2, text, n);
    (void)ignored;
    if (old.sa_handler == SIG_DFL) {
        sigaction(signal, &old, 0);
        raise(signal);
    }
}

static int signal_named(const char* name) {
    static const struct {
        const char* name;
        int number;
    } names[] = {{"TERM", SIGTERM},
                 {"INT", SIGINT},
                 {"USR1", SIGUSR1},
                 {"ABRT", SIGABRT},
                 {"SEGV", SIGSEGV}};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
        if (strcmp(name, names[i].name) == 0)
            return names[i].number;
    exit(92);
}

static int modules(int argc, char** argv) {
    extern int library_work(int);
    int sum = library_work(3);
    void* last = 0;
    for (int i = 2; i < argc; ++i) {
        if (last)
            dlclose(last);
        last = dlopen(argv[i], RTLD_NOW);
        if (!last)
            return 93;
        int (*work)(int) = (int (*)(int))dlsym(last, "plugin_work");
        if (!work)
            return 94;
        sum += work(i);
    }
    printf("sum %d\n", sum);
    return 0;
}

int main(int argc, char** argv) {
    records[0].count = 7;
    const char* how = argc > 1 ? argv[1] : "return";
    if (strcmp(how, "return") == 0) {
        printf("out\n");
        return 0;
    }
    if (strcmp(how, "chain") == 0 && argc > 2) {
        int signal = signal_named(argv[2]);
        struct sigaction mine = {.sa_sigaction = chaining, .sa_flags = SA_SIGINFO};
        sigaction(signal, &mine, &old);
        if (signal == SIGSEGV)
            *(volatile int*)0 = 1;
        else if (signal == SIGABRT)
            abort();
        else
            kill(getpid(), signal);
        say("survived\n");
        return 0;
    }
    if (strcmp(how, "altstack") == 0) {
        small_stack(argv[2]);
        kill(getpid(), SIGTERM);
        return 0;
    }
    if (strcmp(how, "measure") == 0) {
        small_stack(argv[2]);
        struct sigaction mine = {.sa_sigaction = measuring, .sa_flags = SA_SIGINFO | SA_ONSTACK};
        sigaction(SIGTERM, &mine, &old);
        kill(getpid(), SIGTERM);
        return 0;
    }
    if (strcmp(how, "chdir") == 0 && argc > 2) {
        if (chdir(argv[2]) != 0)
            return 95;
        return 0;
    }
    if (strcmp(how, "modules") == 0)
        return modules(argc, argv);
    if (strcmp(how, "modules-term") == 0) {
        modules(argc, argv);
        fflush(stdout);
        kill(getpid(), SIGTERM);
        return 0;
    }
    return 96;
}
