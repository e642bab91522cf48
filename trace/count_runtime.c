/* trace/count_runtime.c: writes the counts of the count and hit kits (trace/ARCH/count.s,
 * hit.s) to a counts file when the program ends. One file for x86-64, AArch64, 32-bit ARM
 * and RISC-V 64 Linux.
 *
 * Compile it once with the program's compiler and link it into the program once:
 *
 *     CC -c -O2 -fPIC -ffreestanding -fno-builtin -fno-stack-protector \
 *        -o count_runtime.o trace/count_runtime.c
 *
 * (gcc: add -fno-tree-loop-distribute-patterns.) It uses no C library, only system calls,
 * so it serves programs with the C library and without it alike; -fno-stack-protector
 * because without the C library nothing sets the stack guard up.
 *
 * When it runs:
 * - with the C library: at exit() or a return from main (.fini_array), and on a fatal signal
 *   (handlers that .init_array installs, only where the signal's action is the default one;
 *   the handler writes the counts, then dies of the same signal);
 * - without it: the kits' hook on the exit system call calls tlac_counts_dump first.
 * The file is written once per process: later calls do nothing.
 *
 * The file: TLAC_COUNTS names it, %p becoming the process ID and %% a %; by default
 * tlac-%p.counts in the working directory. It is written under a temporary name beside it
 * and renamed, so a file of that name is always whole. Its format is in doc/counting.md.
 * A failure to write it is silent: the program's own output must not change. */

/* A program without the C library never sets RISC-V's gp: the linker must not turn this
 * file's accesses into gp-relative ones. */
#if defined(__riscv)
__asm__(".option norelax");
#endif

typedef unsigned long word; /* the size of an address and of a register, on all four */
typedef unsigned long long u64;
typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

#if defined(__x86_64__)
enum {
    SYS_read = 0,
    SYS_write = 1,
    SYS_close = 3,
    SYS_rt_sigaction = 13,
    SYS_rt_sigprocmask = 14,
    SYS_getpid = 39,
    SYS_gettid = 186,
    SYS_tgkill = 234,
    SYS_unlinkat = 263,
    SYS_openat = 257,
    SYS_renameat2 = 316,
    ELF_MACHINE = 62
};
#elif defined(__aarch64__) || (defined(__riscv) && __riscv_xlen == 64)
enum {
    SYS_unlinkat = 35,
    SYS_openat = 56,
    SYS_close = 57,
    SYS_read = 63,
    SYS_write = 64,
    SYS_tgkill = 131,
    SYS_rt_sigaction = 134,
    SYS_rt_sigprocmask = 135,
    SYS_getpid = 172,
    SYS_gettid = 178,
    SYS_renameat2 = 276,
#if defined(__aarch64__)
    ELF_MACHINE = 183
#else
    ELF_MACHINE = 243
#endif
};
#elif defined(__arm__)
enum {
    SYS_read = 3,
    SYS_write = 4,
    SYS_close = 6,
    SYS_getpid = 20,
    SYS_rt_sigaction = 174,
    SYS_rt_sigprocmask = 175,
    SYS_gettid = 224,
    SYS_tgkill = 268,
    SYS_openat = 322,
    SYS_unlinkat = 328,
    SYS_renameat2 = 382,
    ELF_MACHINE = 40
};
#else
#error "the count kit serves x86-64, AArch64, 32-bit ARM and RISC-V 64"
#endif

/* The platform layer: the one place that makes system calls. */
static long sys(long number, long a, long b, long c, long d, long e) {
#if defined(__x86_64__)
    long result;
    register long r10 __asm__("r10") = d;
    register long r8 __asm__("r8") = e;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8)
                     : "rcx", "r11", "memory");
    return result;
#elif defined(__aarch64__)
    register long x8 __asm__("x8") = number;
    register long x0 __asm__("x0") = a;
    register long x1 __asm__("x1") = b;
    register long x2 __asm__("x2") = c;
    register long x3 __asm__("x3") = d;
    register long x4 __asm__("x4") = e;
    __asm__ volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4) : "memory");
    return x0;
#elif defined(__riscv)
    register long a7 __asm__("a7") = number;
    register long a0 __asm__("a0") = a;
    register long a1 __asm__("a1") = b;
    register long a2 __asm__("a2") = c;
    register long a3 __asm__("a3") = d;
    register long a4 __asm__("a4") = e;
    __asm__ volatile("ecall" : "+r"(a0) : "r"(a7), "r"(a1), "r"(a2), "r"(a3), "r"(a4) : "memory");
    return a0;
#elif defined(__arm__)
    /* r7 holds the number, but it may be Thumb code's frame pointer: saved by hand. */
    register long r0 __asm__("r0") = a;
    register long r1 __asm__("r1") = b;
    register long r2 __asm__("r2") = c;
    register long r3 __asm__("r3") = d;
    register long r4 __asm__("r4") = e;
    register long r5 __asm__("r5") = number;
    __asm__ volatile("push {r7}\n\tmov r7, r5\n\tsvc #0\n\tpop {r7}"
                     : "+r"(r0)
                     : "r"(r1), "r"(r2), "r"(r3), "r"(r4), "r"(r5)
                     : "memory");
    return r0;
#endif
}

/* Sets *flag to 1 and returns what it was, atomically. By hand: the compiler's atomics may
 * call into libgcc, which a program without the C library does not link. */
static int test_and_set(int* flag) {
    int old;
#if defined(__x86_64__)
    old = 1;
    __asm__ volatile("xchg %0, %1" : "+r"(old), "+m"(*flag) : : "memory");
#elif defined(__aarch64__)
    int failed;
    __asm__ volatile("1: ldaxr %w0, %2\n\tstlxr %w1, %w3, %2\n\tcbnz %w1, 1b"
                     : "=&r"(old), "=&r"(failed), "+Q"(*flag)
                     : "r"(1)
                     : "memory");
#elif defined(__riscv)
    __asm__ volatile("amoswap.w.aqrl %0, %2, %1" : "=r"(old), "+A"(*flag) : "r"(1) : "memory");
#elif defined(__arm__)
    int failed;
    __asm__ volatile("1: ldrex %0, [%2]\n\tstrex %1, %3, [%2]\n\tcmp %1, #0\n\tbne 1b\n\tdmb"
                     : "=&r"(old), "=&r"(failed)
                     : "r"(flag), "r"(1)
                     : "memory", "cc");
#endif
    return old;
}

enum { EINTR = 4, O_WRONLY = 01, O_CREAT = 0100, O_TRUNC = 01000, AT_FDCWD = -100 };
#if defined(__arm__) || defined(__aarch64__)
enum { O_CLOEXEC = 02000000, O_LARGEFILE = 0400000 };
#else
enum { O_CLOEXEC = 02000000, O_LARGEFILE = 0 };
#endif

/* write(2) until all is written or it fails for good. */
static int write_all(int fd, const u8* bytes, word size) {
    while (size > 0) {
        long n = sys(SYS_write, fd, (long)bytes, (long)size, 0, 0);
        if (n == -EINTR)
            continue;
        if (n <= 0)
            return -1;
        bytes += n;
        size -= (word)n;
    }
    return 0;
}

/* An output buffer on the stack: the dump may run in a signal handler, so nothing is
 * allocated. */
struct out {
    int fd;
    int failed;
    word used;
    u8 bytes[2048];
};

static void flush(struct out* out) {
    if (!out->failed && out->used > 0 && write_all(out->fd, out->bytes, out->used) != 0)
        out->failed = 1;
    out->used = 0;
}

static void put(struct out* out, const void* data, word size) {
    const u8* bytes = (const u8*)data;
    for (word i = 0; i < size; ++i) {
        if (out->used == sizeof out->bytes)
            flush(out);
        out->bytes[out->used++] = bytes[i];
    }
}

static void put_u64(struct out* out, u64 value) {
    u8 bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = (u8)(value >> (8 * i)); /* little-endian whatever the host */
    put(out, bytes, 8);
}

/* The program's ELF header, where the linker has put it in memory (GNU ld defines this when
 * the headers are loaded, as they are for executables and shared libraries on Linux). */
extern const u8 __ehdr_start[] __attribute__((weak, visibility("hidden")));
/* The kits' records, gathered by the linker. */
struct record {
    u64 address; /* on 32-bit ARM the address word, then a zero word */
    u64 count;
};
extern struct record __start_tlac_counts[] __attribute__((weak, visibility("hidden")));
extern struct record __stop_tlac_counts[] __attribute__((weak, visibility("hidden")));

struct identity {
    word bias;          /* run-time address minus link-time address */
    const u8* build_id; /* inside the loaded image */
    u16 build_id_size;
};

static u32 read_u32(const u8* p) {
    return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
}

/* The load bias and the build ID, from the program headers. */
static struct identity find_identity(void) {
    struct identity id = {0, 0, 0};
    const u8* ehdr = __ehdr_start;
    if (!ehdr || ehdr[0] != 0x7f || ehdr[1] != 'E' || ehdr[2] != 'L' || ehdr[3] != 'F')
        return id;
#if __SIZEOF_POINTER__ == 8
    typedef struct {
        u32 type, flags;
        u64 offset, vaddr, paddr, filesz, memsz, align;
    } phdr;
    word phoff = (word) * (const u64*)(ehdr + 32);
    u16 phentsize = *(const u16*)(ehdr + 54), phnum = *(const u16*)(ehdr + 56);
#else
    typedef struct {
        u32 type, offset, vaddr, paddr, filesz, memsz, flags, align;
    } phdr;
    word phoff = *(const u32*)(ehdr + 28);
    u16 phentsize = *(const u16*)(ehdr + 42), phnum = *(const u16*)(ehdr + 44);
#endif
    if (phentsize != sizeof(phdr))
        return id;
    const phdr* ph = (const phdr*)(ehdr + phoff);
    int have_load = 0;
    for (u16 i = 0; i < phnum; ++i)
        if (ph[i].type == 1 /* PT_LOAD */ && ph[i].offset == 0) {
            id.bias = (word)ehdr - (word)ph[i].vaddr;
            have_load = 1;
            break;
        }
    if (!have_load)
        return id;
    for (u16 i = 0; i < phnum; ++i) {
        if (ph[i].type != 4 /* PT_NOTE */)
            continue;
        word align = ph[i].align >= 8 ? 8 : 4;
        const u8* note = (const u8*)(id.bias + (word)ph[i].vaddr);
        const u8* end = note + ph[i].filesz;
        while (note + 12 <= end) {
            u32 namesz = read_u32(note), descsz = read_u32(note + 4), type = read_u32(note + 8);
            const u8* name = note + 12;
            const u8* desc = name + ((namesz + align - 1) & ~(align - 1));
            if (desc + descsz > end)
                break;
            if (type == 3 /* NT_GNU_BUILD_ID */ && namesz == 4 && name[0] == 'G' &&
                name[1] == 'N' && name[2] == 'U' && name[3] == 0 && descsz <= 0xffff) {
                id.build_id = desc;
                id.build_id_size = (u16)descsz;
                return id;
            }
            note = desc + ((descsz + align - 1) & ~(align - 1));
        }
    }
    return id;
}

enum { PATH_SIZE = 4096 };

/* TLAC_COUNTS from /proc/self/environ, which serves programs without the C library too.
 * Returns its length, or -1 where it is not set (or too long to be a path). */
static long counts_variable(char* value) {
    static const char key[] = "TLAC_COUNTS=";
    const long key_size = sizeof key - 1;
    int fd = (int)sys(SYS_openat, AT_FDCWD, (long)"/proc/self/environ", O_CLOEXEC, 0, 0);
    if (fd < 0)
        return -1;
    u8 chunk[1024];
    long matched = 0; /* bytes of the key matched at the start of this entry; -1: no match */
    long length = -1; /* >= 0 while copying the value */
    long result = -1;
    for (;;) {
        long n = sys(SYS_read, fd, (long)chunk, sizeof chunk, 0, 0);
        if (n == -EINTR)
            continue;
        if (n <= 0)
            break;
        for (long i = 0; i < n && result < 0; ++i) {
            u8 c = chunk[i];
            if (length >= 0) {
                if (c == 0)
                    result = length;
                else if (length == PATH_SIZE - 1)
                    length = -1, matched = -1; /* too long: treated as unset */
                else
                    value[length++] = (char)c;
            } else if (c == 0) {
                matched = 0;
            } else if (matched >= 0) {
                if (c == (u8)key[matched]) {
                    if (++matched == key_size)
                        length = 0;
                } else {
                    matched = -1;
                }
            }
        }
        if (result >= 0)
            break;
    }
    if (result < 0 && length >= 0)
        result = length; /* the last entry, without its zero byte */
    sys(SYS_close, fd, 0, 0, 0, 0);
    if (result >= 0)
        value[result] = 0;
    return result;
}

static word append_decimal(char* path, word at, word limit, u64 value) {
    char digits[20];
    int n = 0;
    do
        digits[n++] = (char)('0' + value % 10);
    while ((value /= 10) != 0);
    while (n > 0 && at < limit)
        path[at++] = digits[--n];
    return at;
}

/* The file's name: the pattern with %p and %% expanded. Returns 0 if it does not fit. */
static int expand(const char* pattern, long pid, char* path) {
    word at = 0, limit = PATH_SIZE - 32; /* room for the temporary name's suffix */
    for (const char* p = pattern; *p; ++p) {
        if (p[0] == '%' && p[1] == 'p') {
            at = append_decimal(path, at, limit, (u64)pid);
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            if (at < limit)
                path[at++] = '%';
            ++p;
        } else if (at < limit) {
            path[at++] = *p;
        }
        if (at >= limit)
            return 0;
    }
    path[at] = 0;
    return at > 0;
}

static void write_counts(const char* path, const char* temporary) {
    struct identity id = find_identity();
    struct record *first = __start_tlac_counts, *last = __stop_tlac_counts;
    u64 records = first && last && last > first ? (u64)(last - first) : 0;
    int fd = (int)sys(SYS_openat, AT_FDCWD, (long)temporary,
                      O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_LARGEFILE, 0666, 0);
    if (fd < 0)
        return;
    struct out out;
    out.fd = fd;
    out.failed = 0;
    out.used = 0;
    u32 header_size = (32u + id.build_id_size + 7u) & ~7u;
    put(&out, "TLACCNT1", 8);
    u8 fields[8] = {(u8)header_size,         (u8)(header_size >> 8),
                    (u8)(header_size >> 16), (u8)(header_size >> 24),
                    (u8)ELF_MACHINE,         (u8)(ELF_MACHINE >> 8),
                    (u8)id.build_id_size,    (u8)(id.build_id_size >> 8)};
    put(&out, fields, 8);
    put_u64(&out, records);
    put_u64(&out, (u64)id.bias);
    put(&out, id.build_id, id.build_id_size);
    static const u8 zeros[8] = {0};
    put(&out, zeros, header_size - 32u - id.build_id_size);
    for (u64 i = 0; i < records; ++i) {
        put_u64(&out, (u64)((word)first[i].address - id.bias));
        put_u64(&out, first[i].count);
    }
    flush(&out);
    if (sys(SYS_close, fd, 0, 0, 0, 0) != 0 && !out.failed)
        out.failed = 1;
    if (out.failed || sys(SYS_renameat2, AT_FDCWD, (long)temporary, AT_FDCWD, (long)path, 0) != 0)
        sys(SYS_unlinkat, AT_FDCWD, (long)temporary, 0, 0, 0);
}

static int dumped; /* exit, a signal and another thread may race to write the file */

__attribute__((visibility("hidden"))) void tlac_counts_dump(void) {
    if (test_and_set(&dumped))
        return;
    long pid = sys(SYS_getpid, 0, 0, 0, 0, 0);
    char pattern[PATH_SIZE];
    if (counts_variable(pattern) <= 0) {
        static const char fallback[] = "tlac-%p.counts";
        for (word i = 0; i < sizeof fallback; ++i)
            pattern[i] = fallback[i];
    }
    char path[PATH_SIZE];
    if (!expand(pattern, pid, path))
        return;
    char temporary[PATH_SIZE];
    word at = 0;
    while (path[at]) {
        temporary[at] = path[at];
        ++at;
    }
    static const char suffix[] = ".tmp.";
    for (word i = 0; suffix[i]; ++i)
        temporary[at++] = suffix[i];
    at = append_decimal(temporary, at, PATH_SIZE - 1, (u64)pid);
    temporary[at] = 0;
    write_counts(path, temporary);
}

/* Fatal signals: the counts are written, then the signal's default action ends the process,
 * so it dies as it would have died untraced. */
enum {
    SA_ONSTACK = 0x08000000,
    SA_RESTART = 0x10000000,
    SA_NODEFER = 0x40000000,
    SA_RESETHAND = (int)0x80000000,
    SA_RESTORER = 0x04000000
};
struct kernel_sigaction {
    void (*handler)(int);
    word flags;
#if !defined(__riscv)
    void (*restorer)(void);
#endif
    word mask[8 / sizeof(word)]; /* 64 signals, in words: ARM aligns it to 4 */
};
#define SIG_DFL ((void (*)(int))0)

static void on_fatal_signal(int signal) {
    tlac_counts_dump();
    /* SA_RESETHAND has put the default action back and SA_NODEFER left the signal unblocked:
     * sent again, it ends the process at once. A fault would recur anyway on return. */
    sys(SYS_tgkill, sys(SYS_getpid, 0, 0, 0, 0, 0), sys(SYS_gettid, 0, 0, 0, 0, 0), signal, 0, 0);
}

#if defined(__x86_64__)
/* x86-64 Linux wants a restorer for every handler, even one that never returns. */
void tlac_counts_restorer(void) __attribute__((visibility("hidden")));
__asm__(".pushsection .text\n"
        ".p2align 4\n"
        "tlac_counts_restorer:\n"
        "\tmov $15, %eax\n" /* rt_sigreturn */
        "\tsyscall\n"
        ".popsection");
#endif

static const u8 fatal_signals[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 24, 25, 31};

/* Runs before main where the C library runs .init_array. */
static void install_handlers(void) {
    for (word i = 0; i < sizeof fatal_signals; ++i) {
        struct kernel_sigaction old;
        if (sys(SYS_rt_sigaction, fatal_signals[i], 0, (long)&old, 8, 0) != 0 ||
            old.handler != SIG_DFL)
            continue; /* the program inherited its own action for it: keep that */
        struct kernel_sigaction action;
        action.handler = on_fatal_signal;
        action.flags = (word)(SA_ONSTACK | SA_RESTART | SA_NODEFER | SA_RESETHAND);
#if defined(__x86_64__)
        action.flags |= SA_RESTORER;
        action.restorer = tlac_counts_restorer;
#elif !defined(__riscv)
        action.restorer = 0;
#endif
        for (word j = 0; j < sizeof action.mask / sizeof action.mask[0]; ++j)
            action.mask[j] = 0;
        sys(SYS_rt_sigaction, fatal_signals[i], (long)&action, 0, 8, 0);
    }
}

static void at_exit(void) {
    tlac_counts_dump();
}

__attribute__((used,
               section(".init_array"))) static void (*const tlac_init)(void) = install_handlers;
__attribute__((used, section(".fini_array"))) static void (*const tlac_fini)(void) = at_exit;
