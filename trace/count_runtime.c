/* trace/count_runtime.c: writes the counts of the count and hit kits (trace/ARCH/count.s,
 * hit.s) to a counts file when a traced module ends. One file for x86-64, AArch64, 32-bit ARM
 * and RISC-V 64 Linux.
 *
 * Compile it once with the program's compiler and link it into each traced module (the
 * program, each traced shared library or plugin) once:
 *
 *     CC -c -O2 -fPIC -ffreestanding -fno-builtin -fno-stack-protector \
 *        -o count_runtime.o trace/count_runtime.c
 *
 * (gcc: add -fno-tree-loop-distribute-patterns.) It uses no C library, only system calls,
 * so it serves programs with the C library and without it alike (dl_iterate_phdr, getauxval
 * and fflush are weak references); -fno-stack-protector because without the C library
 * nothing sets the stack guard up.
 *
 * When it runs:
 * - with the C library: at start-up (.init_array) it reads TLAC_COUNTS and installs its
 *   handlers; it writes the counts at exit(), a return from main or dlclose (.fini_array,
 *   after the module's destructors), and on a fatal signal, then passes the signal on;
 * - without it: the kits' hook on the exit system call calls tlac_counts_dump first.
 * Each module writes once: later calls do nothing.
 *
 * The file: TLAC_COUNTS names it, %p becoming the process ID and %% a %; by default
 * tlac-%p.counts in the working directory of the start. Each module appends one block to it
 * in one write, so runs and modules sharing the name add up. Its format is in
 * doc/counting.md. A failure to write it is silent: the program's own output must not
 * change. */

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
    SYS_fstat = 5,
    SYS_lseek = 8,
    SYS_rt_sigaction = 13,
    SYS_rt_sigprocmask = 14,
    SYS_writev = 20,
    SYS_getpid = 39,
    SYS_ftruncate = 77,
    SYS_getcwd = 79,
    SYS_rt_sigpending = 127,
    SYS_rt_sigtimedwait = 128,
    SYS_gettid = 186,
    SYS_tgkill = 234,
    SYS_openat = 257,
    SYS_readlinkat = 267,
    SYS_ppoll = 271,
    SYS_prlimit64 = 302,
    ELF_MACHINE = 62
};
#elif defined(__aarch64__) || (defined(__riscv) && __riscv_xlen == 64)
enum {
    SYS_getcwd = 17,
    SYS_ftruncate = 46,
    SYS_openat = 56,
    SYS_close = 57,
    SYS_lseek = 62,
    SYS_read = 63,
    SYS_write = 64,
    SYS_writev = 66,
    SYS_ppoll = 73,
    SYS_readlinkat = 78,
    SYS_fstat = 80,
    SYS_tgkill = 131,
    SYS_rt_sigaction = 134,
    SYS_rt_sigprocmask = 135,
    SYS_rt_sigpending = 136,
    SYS_rt_sigtimedwait = 137,
    SYS_getpid = 172,
    SYS_gettid = 178,
    SYS_prlimit64 = 261,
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
    SYS_llseek = 140,
    SYS_writev = 146,
    SYS_rt_sigaction = 174,
    SYS_rt_sigprocmask = 175,
    SYS_rt_sigpending = 176,
    SYS_rt_sigtimedwait = 177,
    SYS_getcwd = 183,
    SYS_ftruncate64 = 194,
    SYS_fstat64 = 197,
    SYS_gettid = 224,
    SYS_tgkill = 268,
    SYS_openat = 322,
    SYS_readlinkat = 332,
    SYS_ppoll = 336,
    SYS_prlimit64 = 369,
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

enum {
    EINTR = 4,
    EAGAIN = 11,
    O_WRONLY = 01,
    O_CREAT = 0100,
    O_NOCTTY = 0400,
    O_APPEND = 02000,
    O_NONBLOCK = 04000,
    AT_FDCWD = -100
};
#if defined(__arm__) || defined(__aarch64__)
enum { O_CLOEXEC = 02000000, O_LARGEFILE = 0400000 };
#else
enum { O_CLOEXEC = 02000000, O_LARGEFILE = 0 };
#endif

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

/* A record's address word with its top bits 01 holds the trace point's distance from the word
 * plus RELATIVE (the x86-64 kit writes it so: a link-time constant, no dynamic relocation);
 * no address has those bits. Each word becomes the run-time address before a block is
 * written. The same value comes out of any number of passes, at once or interrupted by a
 * signal whose handler writes a block: a word is read and stored whole, once tagged, once
 * not. */
#define RELATIVE 0x6000000000000000ull
static void resolve_addresses(struct record* first, struct record* last) {
    for (struct record* r = first; first && r < last; ++r) {
        volatile u64* at = &r->address;
        u64 value = *at;
        if (value >> 62 == 1)
            *at = (u64)(word)at + (value - RELATIVE);
    }
}

struct identity {
    word bias;          /* run-time address minus link-time address */
    const u8* build_id; /* inside the loaded image */
    u16 build_id_size;
    const u8* phdr; /* the loaded program headers, as the dynamic linker knows them */
};

static u32 read_u32(const u8* p) {
    return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
}

/* The load bias and the build ID, from the program headers. */
static struct identity find_identity(void) {
    struct identity id = {0, 0, 0, 0};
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
    id.phdr = ehdr + phoff;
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

/* This file is linked into every traced module (the program, each traced shared library or
 * plugin) and its symbols are hidden, so each module has its own copy of what follows and
 * writes its own records. All of it is static, not on the stack: the dump may run in a
 * signal handler on a small alternate stack, and it runs once per module. */
static char pattern[PATH_SIZE]; /* TLAC_COUNTS or the default, made absolute at start-up */
static int started;             /* set once start() has filled pattern and module_path */
static char module_path[PATH_SIZE];
static char file_name[PATH_SIZE];
static u8 scratch[PATH_SIZE]; /* the working directory, /proc reads, fstat */
static u8 block_head[40];

static word length(const char* text) {
    word n = 0;
    while (text[n])
        ++n;
    return n;
}

/* Copies text to the end of buffer (of PATH_SIZE bytes), which holds at bytes. Returns the
 * new length, or 0 when it does not fit. */
static word append(char* buffer, word at, const char* text) {
    for (word i = 0; text[i]; ++i) {
        if (at >= PATH_SIZE - 1)
            return 0;
        buffer[at++] = text[i];
    }
    buffer[at] = 0;
    return at;
}

/* A relative name is taken from the working directory at start-up, so that a program that
 * changes directory leaves its counts where it was started. Left as it is when the directory
 * has no name that fits. */
static void make_absolute(char* name) {
    if (name[0] == '/' || name[0] == 0)
        return;
    word skip = 0;
    while (name[skip] == '.' && name[skip + 1] == '/')
        skip += 2; /* ./ adds nothing to a name */
    char* joined = (char*)scratch;
    if (sys(SYS_getcwd, (long)joined, PATH_SIZE, 0, 0, 0) <= 0 || joined[0] != '/')
        return;
    word at = length(joined);
    if (joined[at - 1] != '/')
        at = append(joined, at, "/");
    if (at == 0 || (at = append(joined, at, name + skip)) == 0)
        return;
    for (word i = 0; i <= at; ++i)
        name[i] = joined[i];
}

/* TLAC_COUNTS from the environment that the C library hands to .init_array functions.
 * Returns 0 where it is unset, empty or too long to be a path. */
static int counts_from(char* const* envp, char* value) {
    static const char key[] = "TLAC_COUNTS=";
    for (; *envp; ++envp) {
        const char* entry = *envp;
        word i = 0;
        while (key[i] && entry[i] == key[i])
            ++i;
        if (key[i])
            continue;
        entry += i;
        return append(value, 0, entry) != 0;
    }
    return 0;
}

/* TLAC_COUNTS from /proc/self/environ, for a program without the C library, whose .init_array
 * nothing runs. Returns 0 where it is not set (or too long to be a path). */
static int counts_from_proc(char* value) {
    static const char key[] = "TLAC_COUNTS=";
    const long key_size = sizeof key - 1;
    int fd = (int)sys(SYS_openat, AT_FDCWD, (long)"/proc/self/environ", O_CLOEXEC, 0, 0);
    if (fd < 0)
        return 0;
    long matched = 0; /* bytes of the key matched at the start of this entry; -1: no match */
    long size = -1;   /* >= 0 while copying the value */
    long result = -1;
    for (;;) {
        long n = sys(SYS_read, fd, (long)scratch, sizeof scratch, 0, 0);
        if (n == -EINTR)
            continue;
        if (n <= 0)
            break;
        for (long i = 0; i < n && result < 0; ++i) {
            u8 c = scratch[i];
            if (size >= 0) {
                if (c == 0)
                    result = size;
                else if (size == PATH_SIZE - 1)
                    size = -1, matched = -1; /* too long: treated as unset */
                else
                    value[size++] = (char)c;
            } else if (c == 0) {
                matched = 0;
            } else if (matched >= 0) {
                if (c == (u8)key[matched]) {
                    if (++matched == key_size)
                        size = 0;
                } else {
                    matched = -1;
                }
            }
        }
        if (result >= 0)
            break;
    }
    if (result < 0 && size >= 0)
        result = size; /* the last entry, without its zero byte */
    sys(SYS_close, fd, 0, 0, 0, 0);
    if (result > 0)
        value[result] = 0;
    return result > 0;
}

/* The C library's, where there is one; weak, so that a program without it links too. */
struct loaded_module { /* the head of the C library's struct dl_phdr_info */
    word address;
    const char* name;
    const void* phdr;
};
extern int dl_iterate_phdr(int (*)(struct loaded_module*, word, void*), void*)
    __attribute__((weak));
extern unsigned long getauxval(unsigned long) __attribute__((weak));
extern int fflush(void*) __attribute__((weak));
enum { AT_EXECFN = 31 };

struct module_search {
    const void* phdr;
    const char* name;
};

static int match_module(struct loaded_module* module, word size, void* data) {
    struct module_search* search = (struct module_search*)data;
    (void)size;
    if (module->phdr != search->phdr)
        return 0;
    search->name = module->name ? module->name : "";
    return 1;
}

/* The path this module was loaded from: the dynamic linker's name for a shared library or
 * plugin; for the program, the name it was started by (AT_EXECFN). Made absolute at once. */
static void find_module_path(int argc, char** argv, char** envp) {
    struct identity id = find_identity();
    struct module_search search = {id.phdr, 0};
    if (dl_iterate_phdr && id.phdr)
        dl_iterate_phdr(match_module, &search);
    const char* name = search.name && search.name[0] ? search.name : 0;
    if (!name && getauxval)
        name = (const char*)getauxval(AT_EXECFN);
    if (!name && argv && envp == argv + argc + 1) {
        /* A static program: the auxiliary vector follows the environment that the kernel set
         * up (checked above: the environment is still the kernel's). */
        char** entry = envp;
        while (*entry)
            ++entry;
        for (word* aux = (word*)(entry + 1); aux[0] != 0; aux += 2)
            if (aux[0] == AT_EXECFN) {
                name = (const char*)aux[1];
                break;
            }
    }
    if (name && append(module_path, 0, name) != 0)
        make_absolute(module_path);
    else
        module_path[0] = 0;
}

/* Without the C library: /proc, if it is there. */
static void find_module_path_late(void) {
    long n =
        sys(SYS_readlinkat, AT_FDCWD, (long)"/proc/self/exe", (long)module_path, PATH_SIZE - 1, 0);
    module_path[n > 0 ? n : 0] = 0;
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
static int expand(const char* from, long pid, char* path) {
    word at = 0, limit = PATH_SIZE - 1;
    for (const char* p = from; *p; ++p) {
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

static void put_le(u8* at, u64 value, int size) {
    for (int i = 0; i < size; ++i)
        at[i] = (u8)(value >> (8 * i)); /* little-endian whatever the host */
}

struct iovec {
    const void* base;
    word size;
};

enum { S_IFMT = 0170000, S_IFREG = 0100000, RLIMIT_FSIZE = 1, POLLOUT = 4 };
#if defined(__x86_64__)
enum { STAT_MODE = 24 };
#else
enum { STAT_MODE = 16 };
#endif
enum { STAT_SIZE = 48 };

/* The file's type and size; -1 where fstat fails. */
static int file_status(int fd, u32* mode, u64* size) {
#if defined(__arm__)
    long r = sys(SYS_fstat64, fd, (long)scratch, 0, 0, 0);
#else
    long r = sys(SYS_fstat, fd, (long)scratch, 0, 0, 0);
#endif
    if (r != 0)
        return -1;
    *mode = (u32)scratch[STAT_MODE] | (u32)scratch[STAT_MODE + 1] << 8 |
            (u32)scratch[STAT_MODE + 2] << 16;
    *size = 0;
    for (int i = 7; i >= 0; --i)
        *size = *size << 8 | scratch[STAT_SIZE + i];
    return 0;
}

static long position(int fd) {
#if defined(__arm__)
    u64 at = 0;
    long r = sys(SYS_llseek, fd, 0, 0, (long)&at, 1 /* SEEK_CUR */);
    return r < 0 ? r : (long)at;
#else
    return sys(SYS_lseek, fd, 0, 1 /* SEEK_CUR */, 0, 0);
#endif
}

static void truncate_to(int fd, u64 size) {
#if defined(__arm__)
    sys(SYS_ftruncate64, fd, 0, (long)(u32)size, (long)(u32)(size >> 32), 0);
#else
    sys(SYS_ftruncate, fd, (long)size, 0, 0, 0);
#endif
}

/* A regular file: the block goes in one writev with O_APPEND, which the kernel does not
 * interleave with other appends, so runs sharing the file add whole blocks. A block that
 * would cross RLIMIT_FSIZE is not begun; one cut short (the disk full) is taken back when
 * nothing was appended after it, so that the file keeps only whole blocks. */
static void append_block(int fd, const struct iovec* iov, int count, u64 total, u64 size) {
    u64 limit[2];
    if (sys(SYS_prlimit64, 0, RLIMIT_FSIZE, 0, (long)limit, 0) == 0 && limit[0] != ~0ull &&
        size + total > limit[0])
        return;
    long n;
    do
        n = sys(SYS_writev, fd, (long)iov, count, 0, 0);
    while (n == -EINTR);
    if (n <= 0 || (u64)n == total)
        return;
    long end = position(fd);
    u32 mode;
    u64 now;
    if (end >= n && file_status(fd, &mode, &now) == 0 && now == (u64)end)
        truncate_to(fd, (u64)(end - n));
}

/* Anything else (a FIFO, a terminal, a character device) is written in place. It was opened
 * without blocking, so a FIFO without a reader never holds the program at exit; a reader that
 * takes nothing for a second is given up on. */
static void stream_block(int fd, struct iovec* iov, int count) {
    int first = 0;
    while (first < count) {
        long n = sys(SYS_writev, fd, (long)(iov + first), count - first, 0, 0);
        if (n == -EINTR)
            continue;
        if (n == -EAGAIN) {
            struct {
                int fd;
                short events, revents;
            } poll = {fd, POLLOUT, 0};
            struct {
                long seconds, nanoseconds;
            } second = {1, 0};
            if (sys(SYS_ppoll, (long)&poll, 1, (long)&second, 0, 8) <= 0)
                return;
            continue;
        }
        if (n <= 0)
            return;
        while (first < count && (word)n >= iov[first].size)
            n -= (long)iov[first++].size;
        if (first < count) {
            iov[first].base = (const u8*)iov[first].base + n;
            iov[first].size -= (word)n;
        }
    }
}

enum { SIGPIPE = 13, SIGXFSZ = 25, SIG_BLOCK = 0, SIG_SETMASK = 2 };

static int at_exit; /* the dump runs from .fini_array, where stdio may be called */

/* The device and inode of a file, from the status that file_status left in scratch. */
#if defined(__arm__)
enum { STAT_INODE = 96 };
#else
enum { STAT_INODE = 8 };
#endif
static void file_identity(u64 identity[2]) {
    identity[0] = identity[1] = 0;
    for (int i = 7; i >= 0; --i) {
        identity[0] = identity[0] << 8 | scratch[i];
        identity[1] = identity[1] << 8 | scratch[STAT_INODE + i];
    }
}

/* Whether FD is the file that standard output or standard error is. */
static int is_standard_stream(int fd) {
    u32 mode;
    u64 size, file[2], standard[2];
    if (file_status(fd, &mode, &size) != 0)
        return 0;
    file_identity(file);
    for (int out = 1; out <= 2; ++out) {
        if (file_status(out, &mode, &size) != 0)
            continue;
        file_identity(standard);
        if (standard[0] == file[0] && standard[1] == file[1])
            return 1;
    }
    return 0;
}

/* A counts file that is the program's standard output or error (the name of standard output, or
 * the same file) would be written over by stdio's buffers, which exit flushes after the
 * dump: at exit they are flushed first. */
static void flush_if_shared(int fd) {
    if (at_exit && fflush && is_standard_stream(fd))
        fflush(0);
}

/* Whether the regular file open as FD (NAME, SIZE bytes) holds something other than counts:
 * a name given by mistake (a source, a log) must not grow by a block. The program's own
 * standard output or error, named on purpose (/dev/stdout), takes the block after its text. */
static int foreign_file(int fd, const char* name, u64 size) {
    if (size == 0 || is_standard_stream(fd))
        return 0;
    int in = (int)sys(SYS_openat, AT_FDCWD, (long)name,
                      O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_LARGEFILE, 0, 0);
    if (in < 0)
        return 0;
    static const char magic[] = "TLACCNT"; /* either version */
    u8 start[sizeof magic - 1];
    long n;
    do
        n = sys(SYS_read, in, (long)start, sizeof start, 0, 0);
    while (n == -EINTR);
    sys(SYS_close, in, 0, 0, 0, 0);
    if (n != (long)sizeof start)
        return 1;
    for (word i = 0; i < sizeof start; ++i)
        if (start[i] != (u8)magic[i])
            return 1;
    return 0;
}

/* One block (doc/counting.md, "The counts file") for this module, appended to the file. */
static void write_block(const char* name) {
    struct identity id = find_identity();
    struct record *first = __start_tlac_counts, *last = __stop_tlac_counts;
    u64 records = first && last && last > first ? (u64)(last - first) : 0;
    resolve_addresses(first, last);
    word path_size = length(module_path);
    if (path_size > 0xffff)
        path_size = 0;
    u32 header_size = (40u + id.build_id_size + (u32)path_size + 7u) & ~7u;
    u8* head = block_head;
    for (int i = 0; i < 8; ++i)
        head[i] = (u8) "TLACCNT2"[i];
    put_le(head + 8, header_size, 4);
    put_le(head + 12, ELF_MACHINE, 2);
    put_le(head + 14, id.build_id_size, 2);
    put_le(head + 16, records, 8);
    put_le(head + 24, (u64)id.bias, 8);
    put_le(head + 32, path_size, 2);
    put_le(head + 34, 1, 2); /* the records as they are in memory: run-time addresses */
    put_le(head + 36, 0, 4);
    static const u8 zeros[8] = {0};
    struct iovec iov[5] = {
        {head, 40},
        {id.build_id, id.build_id_size},
        {module_path, path_size},
        {zeros, header_size - 40u - id.build_id_size - (u32)path_size},
        {first, (word)(records * sizeof(struct record))},
    };
    u64 total = header_size + records * sizeof(struct record);

    int fd = (int)sys(
        SYS_openat, AT_FDCWD, (long)name,
        O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_LARGEFILE, 0666, 0);
    if (fd < 0)
        return;
    flush_if_shared(fd); /* before SIGPIPE is blocked: a flush ends as it would at exit */
    /* A reader gone (SIGPIPE) or a size limit (SIGXFSZ) must not end the program: both are
     * blocked around the write, and taken away again if the write raised them. */
    u64 quiet = 1ull << (SIGPIPE - 1) | 1ull << (SIGXFSZ - 1), mask = 0, before = 0, after = 0;
    sys(SYS_rt_sigprocmask, SIG_BLOCK, (long)&quiet, (long)&mask, 8, 0);
    sys(SYS_rt_sigpending, (long)&before, 8, 0, 0, 0);
    u32 mode;
    u64 size;
    if (file_status(fd, &mode, &size) == 0) {
        if ((mode & S_IFMT) == S_IFREG) {
            if (!foreign_file(fd, name, size))
                append_block(fd, iov, 5, total, size);
        }
        else
            stream_block(fd, iov, 5);
    }
    sys(SYS_rt_sigpending, (long)&after, 8, 0, 0, 0);
    u64 raised = after & ~before & quiet;
    struct {
        long seconds, nanoseconds;
    } now = {0, 0};
    while (raised && sys(SYS_rt_sigtimedwait, (long)&raised, 0, (long)&now, 8, 0) > 0) {
        after = 0;
        sys(SYS_rt_sigpending, (long)&after, 8, 0, 0, 0);
        raised &= after;
    }
    sys(SYS_rt_sigprocmask, SIG_SETMASK, (long)&mask, 0, 8, 0);
    sys(SYS_close, fd, 0, 0, 0, 0);
}

static int dumped; /* exit, a signal and another thread may race to write the block */

/* x86-64: a hand-written _start may call this with the stack as the kernel left it, 8 bytes
 * off what C code expects. */
#if defined(__x86_64__)
#define REALIGN __attribute__((force_align_arg_pointer))
#else
#define REALIGN
#endif

__attribute__((visibility("hidden"))) REALIGN void tlac_counts_dump(void) {
    if (test_and_set(&dumped))
        return;
    if (!started) { /* no C library ran start(): the environment from /proc */
        if (!counts_from_proc(pattern))
            append(pattern, 0, "tlac-%p.counts");
        find_module_path_late();
    }
    if (expand(pattern, sys(SYS_getpid, 0, 0, 0, 0, 0), file_name))
        write_block(file_name);
}

/* Fatal signals. Where a signal's action is the default one at start-up (or another traced
 * module's handler), this module's handler takes its place. It writes the counts, puts back
 * the action it replaced and sends the signal again. Blocked while the handler runs (its mask
 * holds every signal), the signal arrives once the handler returns, so the process ends as it
 * would have untraced, or the next module's handler writes its counts first; a fault ends
 * there too, before its instruction would run again. A handler that the program installs
 * later and that calls this one as the action it replaced gets the same: the signal is
 * blocked in the program's handler, so it arrives when that returns, once. What was replaced
 * is only ever the default action or another copy of this handler, to which the signal's
 * details do not matter: none are read, since a chaining handler may pass none. */
enum {
    SA_SIGINFO = 4,
    SA_ONSTACK = 0x08000000,
    SA_RESTART = 0x10000000,
    SA_NODEFER = 0x40000000,
    SA_RESETHAND = (int)0x80000000,
    SA_RESTORER = 0x04000000,
    SIGKILL = 9,
    SIGSTOP = 19
};
struct kernel_sigaction {
    word handler;
    word flags;
#if !defined(__riscv)
    word restorer;
#endif
    word mask[8 / sizeof(word)]; /* 64 signals, in words: ARM aligns it to 4 */
    word spare[2];               /* qemu-riscv64 writes a word more than the kernel's struct */
};
#define SIG_DFL 0ul
#define SIG_IGN 1ul

static struct kernel_sigaction replaced[32]; /* the action before this module's, per signal */
static u32 taken;                            /* the signals whose action this module set */

static u64 mask_of(const struct kernel_sigaction* action) {
#if __SIZEOF_POINTER__ == 8
    return action->mask[0];
#else
    return action->mask[0] | (u64)action->mask[1] << 32;
#endif
}

/* This module's flags and a mask of every signal: how one copy of this file knows another's
 * handler. The kernel drops SIGKILL and SIGSTOP from a mask. */
static const word runtime_flags = SA_SIGINFO | SA_RESTART;
static int is_runtime_action(const struct kernel_sigaction* action) {
    u64 always = 1ull << (SIGKILL - 1) | 1ull << (SIGSTOP - 1);
    return action->handler != SIG_DFL && action->handler != SIG_IGN &&
           (action->flags & (runtime_flags | SA_NODEFER | SA_RESETHAND)) == runtime_flags &&
           (mask_of(action) | always) == ~0ull;
}

static void on_signal(int signal, void* info, void* context);

static void pass_on(int signal) {
    if (signal <= 0 || signal >= 32)
        return;
    struct kernel_sigaction dfl = {0};
    const struct kernel_sigaction* action = taken & (1u << signal) ? &replaced[signal] : &dfl;
    sys(SYS_rt_sigaction, signal, (long)action, 0, 8, 0);
}

static void on_signal(int signal, void* info, void* context) {
    (void)info, (void)context; /* a program's handler that chains here may pass anything */
    tlac_counts_dump();
    pass_on(signal);
    sys(SYS_tgkill, sys(SYS_getpid, 0, 0, 0, 0, 0), sys(SYS_gettid, 0, 0, 0, 0, 0), signal, 0, 0);
}

#if defined(__x86_64__)
/* x86-64 Linux wants a restorer for every handler, which returns through it. */
void tlac_counts_restorer(void) __attribute__((visibility("hidden")));
__asm__(".pushsection .text\n"
        ".p2align 4\n"
        "tlac_counts_restorer:\n"
        /* mov $15, %eax (rt_sigreturn); syscall. As bytes: the same under -masm=intel. */
        "\t.byte 0xb8, 0x0f, 0x00, 0x00, 0x00, 0x0f, 0x05\n"
        ".popsection");
#endif

static const u8 fatal_signals[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 24, 25, 31};

static void install_handlers(void) {
    for (word i = 0; i < sizeof fatal_signals; ++i) {
        int signal = fatal_signals[i];
        struct kernel_sigaction old;
        if (sys(SYS_rt_sigaction, signal, 0, (long)&old, 8, 0) != 0 ||
            (old.handler != SIG_DFL && !is_runtime_action(&old)))
            continue; /* ignored, or the program's own: left to it */
        struct kernel_sigaction action;
        action.handler = (word)on_signal;
        /* The alternate stack only for SIGSEGV, which a stack overflow raises. Another signal
         * stays on the stack in use: a program's alternate stack may be too small for the
         * kernel's frame (AArch64's alone takes more than 4 KiB), and a handler that cannot be
         * entered turns the signal into SIGSEGV. */
        action.flags = runtime_flags | (signal == 11 ? SA_ONSTACK : 0);
#if defined(__x86_64__)
        action.flags |= SA_RESTORER;
        action.restorer = (word)tlac_counts_restorer;
#elif !defined(__riscv)
        action.restorer = 0;
#endif
        for (word j = 0; j < sizeof action.mask / sizeof action.mask[0]; ++j)
            action.mask[j] = ~(word)0;
        replaced[signal] = old;
        if (sys(SYS_rt_sigaction, signal, (long)&action, 0, 8, 0) == 0)
            taken |= 1u << signal;
    }
}

/* Before main, and before every constructor (the lowest priority, which only the toolchain
 * uses): glibc passes argc, argv and the environment to .init_array functions. */
/* The C library's fork handlers, where it has them (weak: a program without it has none). */
extern int __register_atfork(void (*prepare)(void), void (*parent)(void), void (*child)(void),
                             void* module) __attribute__((weak));
extern void* __dso_handle __attribute__((weak, visibility("hidden")));

/* A child of fork starts its counts from zero: the parent's block holds what ran before the
 * fork, so that the two add up to what ran, as gcov's do. */
static void forked_child(void) {
    struct record *first = __start_tlac_counts, *last = __stop_tlac_counts;
    for (struct record* r = first; first && r < last; ++r)
        r->count = 0;
}

static void start(int argc, char** argv, char** envp) {
    if (!envp || !counts_from(envp, pattern))
        append(pattern, 0, "tlac-%p.counts");
    make_absolute(pattern);
    find_module_path(argc, argv, envp);
    started = 1;
    install_handlers();
    /* With the module's handle, so that a plugin's handler goes at dlclose. */
    if (__register_atfork)
        __register_atfork(0, 0, forked_child, &__dso_handle ? __dso_handle : 0);
}

/* After every destructor of the module (.fini_array runs backwards, so the first entry runs
 * last). Then the module's handlers go: a plugin's code is unmapped at dlclose. */
static void finish(void) {
    at_exit = 1;
    tlac_counts_dump();
    for (int signal = 1; signal < 32; ++signal) {
        struct kernel_sigaction now;
        if ((taken & (1u << signal)) && sys(SYS_rt_sigaction, signal, 0, (long)&now, 8, 0) == 0 &&
            now.handler == (word)on_signal)
            sys(SYS_rt_sigaction, signal, (long)&replaced[signal], 0, 8, 0);
    }
}

__attribute__((used, section(".init_array.00000"))) static void (*const tlac_start)(int, char**,
                                                                                    char**) = start;
__attribute__((used, section(".fini_array.00000"))) static void (*const tlac_finish)(void) = finish;
