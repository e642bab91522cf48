// The Cortex-M0 board of QEMU's microbit (nRF51): start-up code as a vendor writes it
// (copies .data, zeroes .bss, knows nothing of tracing), TIMER0 as the timer, the UART as
// the serial port, semihosting to end the run.
#include "board.h"

#include <stdint.h>

extern uint32_t _sidata[], _sdata[], _edata[], _sbss[], _ebss[], _estack[];
int main(void);
void tlac_counts_dump_serial(void (*put)(unsigned char));
void tlac_counts_dump(void);
void board_gcov_dump(void);

#define REG(a) (*(volatile uint32_t*)(a))
#define UART 0x40002000u
#define TIMER0 0x40008000u
#define NVIC_ISER 0xe000e100u
#define NVIC_ICER 0xe000e180u
#define TIMER0_IRQ 8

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

void TIMER0_IRQHandler(void) {
    REG(TIMER0 + 0x140) = 0; // EVENTS_COMPARE[0]
    board_tick();
}

static void Fault_Handler(void) {
    for (;;)
        ;
}

__attribute__((section(".isr_vector"), used)) static void (*const vectors[16 + 9])(void) = {
    (void (*)(void))_estack,
    Reset_Handler,
    Fault_Handler,
    Fault_Handler,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    Fault_Handler,
    0,
    0,
    Fault_Handler,
    Fault_Handler,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    TIMER0_IRQHandler};

void board_start_timer(void) {
    REG(TIMER0 + 0x504) = 0;       // MODE: timer
    REG(TIMER0 + 0x508) = 0;       // BITMODE: 16 bits
    REG(TIMER0 + 0x510) = 4;       // PRESCALER: 1 MHz
    REG(TIMER0 + 0x540) = 200;     // CC[0]
    REG(TIMER0 + 0x200) = 1;       // SHORTS: COMPARE0 -> CLEAR
    REG(TIMER0 + 0x304) = 1 << 16; // INTENSET: COMPARE0
    REG(NVIC_ISER) = 1u << TIMER0_IRQ;
    REG(TIMER0 + 0x000) = 1; // TASKS_START
}

void board_stop_timer(void) {
    REG(TIMER0 + 0x004) = 1; // TASKS_STOP
    REG(NVIC_ICER) = 1u << TIMER0_IRQ;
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
    REG(UART + 0x11c) = 0; // EVENTS_TXDRDY
    REG(UART + 0x51c) = byte;
    while (!REG(UART + 0x11c))
        ;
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
    REG(UART + 0x500) = 4; // ENABLE
    REG(UART + 0x008) = 1; // TASKS_STARTTX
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
