// trace/firmware.c: the two calls of firmware traced with the kits for no OS
// (trace/armv7m, ...), as gcov's __gcov_dump and __gcov_reset:
//
//     void tlac_counts_dump(void);   the counts out by semihosting, into the host's file
//                                    tlac-target.counts
//     void tlac_counts_reset(void);  every cell back to 0: a test starts from zero
//     int tlac_counts_dump_semihosting(const char *name);  0 when written
//     void tlac_counts_dump_serial(void (*put)(unsigned char byte));  through a serial port
//
// Each is a function of its own: --gc-sections leaves out the ways the firmware never calls.
//
// The cells lie in .bss.tlac_cells; the table tlac_cell_blocks (8 bytes per object, in
// flash) says where. What leaves the target is a cells dump (doc/counting.md): the cells'
// bytes as they stand, which tlac-report pairs with the trace points through the map that
// the ELF keeps in .debug_tlac_cells. Compiled with the firmware's own compiler and flags
// (tlac-cc does it) and linked in; needs nothing from a C library.
#include <stddef.h>
#include <stdint.h>

struct tlac_block {
    volatile uint8_t* start;
    uint32_t length;
};

// ld defines these for the section tlac_cell_blocks, wherever a linker script puts it.
extern const struct tlac_block __start_tlac_cell_blocks[] __attribute__((weak));
extern const struct tlac_block __stop_tlac_cell_blocks[] __attribute__((weak));

// Never written: nonzero at the dump means that the start-up code did not zero the cells
// (a linker script that puts .bss.tlac_cells outside the .bss that it clears).
static volatile uint32_t tlac_guard[2] __attribute__((section(".bss.tlac_cells"), used));

#if defined(__arm__)
#define TLAC_MACHINE 40
#elif defined(__riscv)
#define TLAC_MACHINE 243
#else
#error "trace/firmware.c: ARM or RISC-V only"
#endif

static uint32_t tlac_blocks(void) {
    if (!__start_tlac_cell_blocks)
        return 0;
    return (uint32_t)(__stop_tlac_cell_blocks - __start_tlac_cell_blocks);
}

// The 16 bytes that start a dump: magic, machine, 1 when the cells were never zeroed, the
// number of blocks.
static void tlac_header(uint8_t out[16]) {
    static const char magic[8] = "TLACCEL1";
    uint32_t blocks = tlac_blocks();
    for (int i = 0; i < 8; ++i)
        out[i] = (uint8_t)magic[i];
    out[8] = TLAC_MACHINE & 0xff;
    out[9] = TLAC_MACHINE >> 8;
    out[10] = (tlac_guard[0] | tlac_guard[1]) != 0;
    out[11] = 0;
    for (int i = 0; i < 4; ++i)
        out[12 + i] = (uint8_t)(blocks >> (8 * i));
}

static void tlac_word(uint8_t out[4], uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[i] = (uint8_t)(value >> (8 * i));
}

void tlac_counts_reset(void) {
    for (const struct tlac_block* b = __start_tlac_cell_blocks; b && b < __stop_tlac_cell_blocks;
         ++b)
        for (uint32_t i = 0; i < b->length; ++i)
            b->start[i] = 0;
}

// Semihosting: the debugger (or QEMU's -semihosting) does the operation on the host.
#if defined(__arm__)
static int tlac_semihost(int op, void* block) {
#if defined(__ARM_ARCH_7M__) || defined(__ARM_ARCH_7EM__) || defined(__ARM_ARCH_8M_MAIN__)
    // With no debugger attached, bkpt escalates to HardFault: DHCSR.C_DEBUGEN tells. A core
    // reads S_RETIRE_ST (bit 24) set while it runs, so a DHCSR of 0 is no debug block at all:
    // an emulator (QEMU), whose semihosting needs no debugger.
    uint32_t dhcsr = *(volatile uint32_t*)0xE000EDF0u;
    if (dhcsr != 0 && !(dhcsr & 1))
        return -1;
#endif
    register int r0 __asm__("r0") = op;
    register void* r1 __asm__("r1") = block;
    __asm__ volatile("bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}
#else
static int tlac_semihost(int op, void* block) {
    register long a0 __asm__("a0") = op;
    register void* a1 __asm__("a1") = block;
    // The three instructions uncompressed and within one page: the host's sign of a call.
    __asm__ volatile(".option push\n\t.option norvc\n\t.balign 16\n\t"
                     "slli x0, x0, 0x1f\n\tebreak\n\tsrai x0, x0, 7\n\t.option pop"
                     : "+r"(a0)
                     : "r"(a1)
                     : "memory");
    return (int)a0;
}
#endif

enum { SYS_OPEN = 0x01, SYS_CLOSE = 0x02, SYS_WRITE = 0x05 };

static int tlac_semihost_write(uintptr_t handle, const volatile void* bytes, uint32_t length) {
    uintptr_t block[3] = {handle, (uintptr_t)bytes, length};
    return length == 0 || tlac_semihost(SYS_WRITE, block) == 0 ? 0 : -1;
}

int tlac_counts_dump_semihosting(const char* name) {
    size_t length = 0;
    while (name[length])
        ++length;
    uintptr_t open[3] = {(uintptr_t)name, 5 /* "wb" */, length};
    int handle = tlac_semihost(SYS_OPEN, open);
    if (handle == -1)
        return -1;
    uint8_t header[16];
    tlac_header(header);
    int bad = tlac_semihost_write((uintptr_t)handle, header, sizeof header);
    for (const struct tlac_block* b = __start_tlac_cell_blocks; b && b < __stop_tlac_cell_blocks;
         ++b) {
        uint8_t place[8];
        tlac_word(place, (uint32_t)(uintptr_t)b->start);
        tlac_word(place + 4, b->length);
        bad |= tlac_semihost_write((uintptr_t)handle, place, sizeof place);
        bad |= tlac_semihost_write((uintptr_t)handle, b->start, b->length);
    }
    uintptr_t close[1] = {(uintptr_t)handle};
    bad |= tlac_semihost(SYS_CLOSE, close) != 0;
    return bad ? -1 : 0;
}

// The serial form: the same bytes as hex lines between two markers, 32 bytes a line, each
// line "tlac:HEX:SS" with SS the low byte of the line's bytes' sum, so that a line lost or
// garbled in a serial capture is found rather than counted.
struct tlac_line {
    void (*put)(unsigned char);
    uint8_t used, sum;
};

static void tlac_text(void (*put)(unsigned char), const char* text) {
    while (*text)
        put((unsigned char)*text++);
}

static void tlac_hex(void (*put)(unsigned char), uint8_t byte) {
    static const char digits[] = "0123456789abcdef";
    put((unsigned char)digits[byte >> 4]);
    put((unsigned char)digits[byte & 15]);
}

static void tlac_line_end(struct tlac_line* line) {
    if (!line->used)
        return;
    line->put(':');
    tlac_hex(line->put, line->sum);
    tlac_text(line->put, "\r\n");
    line->used = line->sum = 0;
}

static void tlac_line_bytes(struct tlac_line* line, const volatile uint8_t* bytes,
                            uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        if (!line->used)
            tlac_text(line->put, "tlac:");
        uint8_t byte = bytes[i];
        tlac_hex(line->put, byte);
        line->sum = (uint8_t)(line->sum + byte);
        if (++line->used == 32)
            tlac_line_end(line);
    }
}

void tlac_counts_dump_serial(void (*put)(unsigned char byte)) {
    struct tlac_line line = {put, 0, 0};
    uint8_t header[16];
    tlac_header(header);
    tlac_text(put, "\r\ntlac-cells-begin\r\n");
    tlac_line_bytes(&line, header, sizeof header);
    for (const struct tlac_block* b = __start_tlac_cell_blocks; b && b < __stop_tlac_cell_blocks;
         ++b) {
        uint8_t place[8];
        tlac_word(place, (uint32_t)(uintptr_t)b->start);
        tlac_word(place + 4, b->length);
        tlac_line_bytes(&line, place, sizeof place);
        tlac_line_bytes(&line, b->start, b->length);
    }
    tlac_line_end(&line);
    tlac_text(put, "tlac-cells-end\r\n");
}

void tlac_counts_dump(void) {
    (void)tlac_counts_dump_semihosting("tlac-target.counts");
}
