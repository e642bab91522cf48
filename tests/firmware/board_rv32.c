// The RV32 board of QEMU's virt machine with -bios none: start-up code as a vendor writes it
// (copies .data, zeroes .bss, knows nothing of tracing), the CLINT's machine timer as the
// timer, the 16550 UART as the serial port, semihosting to end the run.
#include "board.h"

#include <stdint.h>

extern uint32_t _sidata[], _sdata[], _edata[], _sbss[], _ebss[], _estack[];
int main(void);
void tlac_counts_dump_serial(void (*put)(unsigned char));
void tlac_counts_dump(void);
void board_gcov_dump(void);

#define REG8(a) (*(volatile uint8_t*)(a))
#define UART 0x10000000u
#define MTIMECMP 0x02004000u
#define MTIME 0x0200bff8u
#define PERIOD 20000u

void Reset_Handler(void) {
#ifdef BOARD_DIRTY_RAM
    // RAM as a warm reset leaves it: what was there before, not zeros.
    for (volatile uint32_t* d = _sdata; d < _estack - 256;)
        *d++ = 0xa5a5a5a5u;
#endif
    // volatile: gcc would make these loops calls of memcpy and memset.
    for (volatile uint32_t *s = _sidata, *d = _sdata; d < _edata;)
        *d++ = *s++;
    for (volatile uint32_t* d = _sbss; d < _ebss;)
        *d++ = 0;
    main();
    for (;;)
        ;
}

static void set_timer(uint64_t when) {
    volatile uint32_t* cmp = (volatile uint32_t*)MTIMECMP;
    cmp[1] = 0xffffffffu; // no interrupt while the halves change
    cmp[0] = (uint32_t)when;
    cmp[1] = (uint32_t)(when >> 32);
}

static uint64_t now(void) {
    volatile uint32_t* t = (volatile uint32_t*)MTIME;
    uint32_t high, low;
    do {
        high = t[1];
        low = t[0];
    } while (high != t[1]);
    return (uint64_t)high << 32 | low;
}

__attribute__((interrupt("machine"), aligned(4))) void board_trap(void) {
    set_timer(now() + PERIOD);
    board_tick();
}

void board_start_timer(void) {
    set_timer(now() + PERIOD);
    __asm__ volatile("csrw mtvec, %0" ::"r"(board_trap));
    __asm__ volatile("csrs mie, %0" ::"r"(1u << 7)); // the machine timer
    __asm__ volatile("csrs mstatus, %0" ::"r"(1u << 3));
}

void board_stop_timer(void) {
    __asm__ volatile("csrc mstatus, %0" ::"r"(1u << 3));
    __asm__ volatile("csrc mie, %0" ::"r"(1u << 7));
}

void board_wait(void) {
    __asm__ volatile("wfi");
}

int board_semihost(int op, void* block) {
    register long a0 __asm__("a0") = op;
    register void* a1 __asm__("a1") = block;
    __asm__ volatile(".option push\n\t.option norvc\n\t.balign 16\n\t"
                     "slli x0, x0, 0x1f\n\tebreak\n\tsrai x0, x0, 7\n\t.option pop"
                     : "+r"(a0)
                     : "r"(a1)
                     : "memory");
    return (int)a0;
}

static void uart_put(unsigned char byte) {
    while (!(REG8(UART + 5) & 0x20)) // THR empty
        ;
    REG8(UART) = byte;
}

static void say(const char* text) {
    while (*text)
        uart_put((unsigned char)*text++);
}

// Where gdb stops to read the counts.
__attribute__((noinline)) void board_dumped(void) {
    __asm__ volatile("");
}

void board_done(int status) {
    say(status ? "app: FAILED\r\n" : "app: ok\r\n");
#if defined(BOARD_GCOV)
    board_gcov_dump();
#elif defined(BOARD_SEMIHOSTING) // the dump alone
    tlac_counts_dump();
#elif !defined(BOARD_PLAIN)
    say("boot log: some output before the counts\r\n");
    tlac_counts_dump_serial(uart_put);
    say("and some after\r\n");
    tlac_counts_dump(); // semihosting
#endif
    board_dumped();
    // SYS_EXIT: on a 32-bit target the reason itself, application exit (the status is in the
    // log above).
    board_semihost(0x18, (void*)0x20026);
    for (;;)
        ;
}
