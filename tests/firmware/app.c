// A firmware-like workload: a ring buffer fed from a timer interrupt, a frame parser's state
// machine, CRC-16 and CRC-32, a command dispatcher. The board file gives the interrupt, the
// serial port and the start-up code; every line here runs the same on each board, whatever
// the interrupt's timing.
#include "board.h"

#include <stdint.h>

#define RING_SIZE 16u

struct ring {
    volatile uint8_t data[RING_SIZE];
    volatile uint32_t head, tail;
};

static struct ring rx;
static volatile uint32_t ticks;
static uint32_t errors;

static int ring_put(struct ring* r, uint8_t byte) {
    uint32_t next = (r->head + 1) % RING_SIZE;
    if (next == r->tail)
        return 0;
    r->data[r->head] = byte;
    r->head = next;
    return 1;
}

static int ring_get(struct ring* r, uint8_t* byte) {
    if (r->tail == r->head)
        return 0;
    *byte = r->data[r->tail];
    r->tail = (r->tail + 1) % RING_SIZE;
    return 1;
}

static const uint8_t script[] = {0x7e, 3, 0x01, 0x10, 0x20, 0x31, 0x7e, 2,    0x02, 0x05, 0x07,
                                 0x7e, 1, 0x03, 0x03, 0x55, 0x7e, 2,    0x09, 0x01, 0x0b};

// The timer's interrupt: one byte of the script into the ring each tick.
void board_tick(void) {
    uint32_t t = ticks;
    if (t < sizeof script) {
        if (!ring_put(&rx, script[t]))
            ++errors;
    }
    ticks = t + 1;
}

uint16_t crc16(const uint8_t* p, uint32_t n) {
    uint16_t crc = 0xffff;
    while (n--) {
        crc ^= (uint16_t)(*p++ << 8);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? (uint16_t)((crc << 1) ^ 0x1021) : (uint16_t)(crc << 1);
    }
    return crc;
}

uint32_t crc32(const uint8_t* p, uint32_t n) {
    uint32_t crc = 0xffffffffu;
    while (n--) {
        crc ^= *p++;
        for (int i = 0; i < 8; ++i)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

enum state { WAIT_START, LENGTH, PAYLOAD, CHECK };

struct parser {
    enum state state;
    uint8_t length, used, sum;
    uint8_t payload[8];
};

static uint32_t total;

static void dispatch(const uint8_t* payload, uint8_t length) {
    switch (payload[0]) {
    case 1:
        total += crc16(payload, length);
        break;
    case 2:
        total ^= crc32(payload, length);
        break;
    case 3:
        total += length;
        break;
    default: // never sent
        total = 0;
        ++errors;
        break;
    }
}

// One byte into the parser; 1 when it completes a frame.
static int parse(struct parser* p, uint8_t byte) {
    switch (p->state) {
    case WAIT_START:
        if (byte == 0x7e)
            p->state = LENGTH;
        return 0;
    case LENGTH:
        if (byte == 0 || byte > sizeof p->payload) {
            p->state = WAIT_START;
            ++errors;
            return 0;
        }
        p->length = byte;
        p->used = 0;
        p->sum = 0;
        p->state = PAYLOAD;
        return 0;
    case PAYLOAD:
        p->payload[p->used++] = byte;
        p->sum = (uint8_t)(p->sum + byte);
        if (p->used == p->length)
            p->state = CHECK;
        return 0;
    case CHECK:
        p->state = WAIT_START;
        if (byte != p->sum) {
            ++errors;
            return 0;
        }
        dispatch(p->payload, p->length);
        return 1;
    }
    return 0;
}

// One loop of many short blocks: trace points put its branches out of a Cortex-M0's short
// reach (256 bytes for b<cond>, 2 KiB for b), which the kit's far forms must bridge.
#define MIX(k)                                                                                     \
    if ((x >> ((k) % 32)) & 1)                                                                     \
        s = s * 3 + (k);                                                                           \
    else                                                                                           \
        s ^= (k)*7;
#define MIX8(k) MIX(k) MIX(k + 1) MIX(k + 2) MIX(k + 3) MIX(k + 4) MIX(k + 5) MIX(k + 6) MIX(k + 7)
uint32_t mix(uint32_t x) {
    uint32_t s = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        MIX8(0) MIX8(8) MIX8(16) MIX8(24) MIX8(32) MIX8(40);
        x = x * 2654435761u + i;
    }
    return s;
}

// Never called: --gc-sections removes it.
uint32_t unused_diagnostics(uint32_t x) {
    for (uint32_t i = 0; i < 5; ++i)
        x = x * 33 + i;
    return x;
}

int main(void) {
    struct parser p; // field by field: an initializer would be a call of memcpy
    p.state = WAIT_START;
    p.length = p.used = p.sum = 0;
    uint32_t frames = 0;
    board_start_timer();
    while (ticks < sizeof script + 2) {
        uint8_t byte;
        while (ring_get(&rx, &byte))
            frames += (uint32_t)parse(&p, byte);
        board_wait();
    }
    board_stop_timer();
    uint8_t byte;
    while (ring_get(&rx, &byte))
        frames += (uint32_t)parse(&p, byte);
    // 0x712416c2: mix's value, untraced, on the host.
    board_done(frames == 3 && errors == 1 && mix(0x5a5a5a5au) == 0x712416c2u ? 0 : 1);
    return 0;
}
