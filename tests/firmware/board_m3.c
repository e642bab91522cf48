// The Cortex-M3 board of QEMU's mps2-an385: start-up code as a vendor writes it (copies
// .data, zeroes .bss, knows nothing of tracing), SysTick as the timer, UART0 as the serial
// port, semihosting to end the run.
#include "board.h"

#include <stdint.h>

extern uint32_t _sidata[], _sdata[], _edata[], _sbss[], _ebss[], _estack[];
int main(void);
void tlac_counts_dump_serial(void (*put)(unsigned char));
void tlac_counts_dump(void);
void board_gcov_dump(void);

#define REG(a) (*(volatile uint32_t*)(a))
#define UART0 0x40004000u
#define SYST_CSR 0xe000e010u
#define SYST_RVR 0xe000e014u
#define SYST_CVR 0xe000e018u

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

void SysTick_Handler(void) {
    board_tick();
}

static void Fault_Handler(void) {
    for (;;)
        ;
}

__attribute__((section(".isr_vector"), used)) static void (*const vectors[16])(void) = {
    (void (*)(void))_estack,
    Reset_Handler,
    Fault_Handler,
    Fault_Handler,
    Fault_Handler,
    Fault_Handler,
    Fault_Handler,
    0,
    0,
    0,
    0,
    Fault_Handler,
    0,
    0,
    Fault_Handler,
    SysTick_Handler};

void board_start_timer(void) {
    REG(SYST_RVR) = 20000;
    REG(SYST_CVR) = 0;
    REG(SYST_CSR) = 7; // processor clock, interrupt, on
}

void board_stop_timer(void) {
    REG(SYST_CSR) = 0;
}

// BOARD_RAMFUNC: run from RAM (copied with .data), as code that must not wait on flash.
#ifdef BOARD_RAMFUNC
__attribute__((section(".data.ramfunc"), noinline))
#endif
void board_wait(void) {
    __asm__ volatile("wfi");
}

int board_semihost(int op, void* block) {
    register int r0 __asm__("r0") = op;
    register void* r1 __asm__("r1") = block;
    __asm__ volatile("bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}

static void uart_put(unsigned char byte) {
    while (REG(UART0 + 4) & 1) // TX full
        ;
    REG(UART0) = byte;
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
    REG(UART0 + 8) = 1; // TX on
    say(status ? "app: FAILED\r\n" : "app: ok\r\n");
#if defined(BOARD_GCOV)
    board_gcov_dump();
#elif defined(BOARD_SEMIHOSTING) // the dump alone, for the figures of bench/firmware
    tlac_counts_dump();
#elif !defined(BOARD_PLAIN)      // BOARD_PLAIN: the untraced build, for the same figures

    say("boot log: some output before the counts\r\n");
    tlac_counts_dump_serial(uart_put);
    say("and some after\r\n");
    tlac_counts_dump(); // semihosting
#endif
    board_dumped();
    uintptr_t block[2] = {0x20026, (uintptr_t)status};
    board_semihost(0x20, block); // SYS_EXIT_EXTENDED
    for (;;)
        ;
}
