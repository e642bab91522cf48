// A second firmware-like workload, of another shape than app.c: a vending controller whose
// events come from a timer interrupt (a debounced button and a coin sensor sampled from
// tables) through a queue, a state machine driven by a table of transitions and a table of
// actions called through pointers, a CRC by a nibble table, and a command interpreter whose
// switch of 64 cases, without jump tables, is a tree of compares: traced for a Cortex-M0,
// its branches fall out of short reach (256 bytes for b<cond>, 2 KiB for the loop's b).
// Every line runs the same on each board, whatever the interrupt's timing.
#include "board.h"

#include <stdint.h>

// Sampled inputs become queued events in board_tick, and main takes them out one at a time and
// feeds them to run_machine, which looks up the action to call and the state to go to. The
// interrupt side owns the debounce variables and queue_head, while the main loop owns queue_tail
// and the money totals, so neither needs to lock out the other. Once the samples run out and the
// timer is stopped, main drains the queue, then runs interpret and crc16_nibble over a generated
// program. The totals and both results must match fixed values for board_done to get status 0.
enum event { EV_COIN, EV_SELECT, EV_CANCEL, EV_TIMEOUT, EV_FAULT, EV_COUNT };
enum state { IDLE, PAID, VENDING, REFUND, SERVICE, STATE_COUNT };
enum action { A_NONE, A_CREDIT, A_VEND, A_REFUND, A_DONE, A_ALARM, A_COUNT };

// Both fields hold enum values squeezed into bytes, so run_machine casts next back to enum state
// and uses action as an index into actions.
struct transition {
    uint8_t next, action;
};

// Rows are named by state, but the entries within a row are positional and follow the order of
// enum event: coin, select, cancel, timeout, fault. Reordering that enum without reordering the
// rows would silently pair events with the wrong transitions. SERVICE leads only to itself, so the
// machine cannot leave it.
static const struct transition machine[STATE_COUNT][EV_COUNT] = {
    [IDLE] = {{PAID, A_CREDIT}, {IDLE, A_NONE}, {IDLE, A_NONE}, {IDLE, A_NONE}, {SERVICE, A_ALARM}},
    [PAID] = {{PAID, A_CREDIT},
              {VENDING, A_VEND},
              {REFUND, A_REFUND},
              {REFUND, A_REFUND},
              {SERVICE, A_ALARM}},
    [VENDING] = {{VENDING, A_CREDIT},
                 {VENDING, A_NONE},
                 {REFUND, A_REFUND},
                 {IDLE, A_DONE},
                 {SERVICE, A_ALARM}},
    [REFUND] =
        {{REFUND, A_NONE}, {REFUND, A_NONE}, {REFUND, A_NONE}, {IDLE, A_DONE}, {SERVICE, A_ALARM}},
    [SERVICE] = {{SERVICE, A_NONE},
                 {SERVICE, A_NONE},
                 {SERVICE, A_NONE},
                 {SERVICE, A_NONE},
                 {SERVICE, A_NONE}},
};

// Changed only by the actions, which run in the main loop and not in the interrupt, so these need
// no volatile.
static uint32_t credit, sold, refunded, alarms;

static void act_none(void) { // never: each event here does something
}

static void act_credit(void) {
    credit += 25;
}

// The credit is checked here and not in the table: a select in PAID moves to VENDING even when the
// credit is too low. In this run the second select finds 25, sells nothing, and leaves the 25 for
// the cancel to refund.
static void act_vend(void) {
    if (credit >= 50) {
        credit -= 50;
        ++sold;
    }
}

// The credit must be added to the total before it is cleared. With no credit left this changes
// nothing.
static void act_refund(void) {
    refunded += credit;
    credit = 0;
}

// Credit up to 100 survives the end of a sale: three coins make 75, a vend leaves 25, and that 25
// counts towards the next sale.
static void act_done(void) {
    if (credit > 100) // never: credit is spent or refunded first
        credit = 100;
}

// The credit is dropped without being added to refunded, so after an alarm the totals no longer
// account for every coin.
static void act_alarm(void) { // never: no fault is sensed
    ++alarms;
    credit = 0;
}

// Positional, in the order of enum action; run_machine indexes it with the action byte and calls
// the entry without a null check, so each action needs a function here.
static void (*const actions[A_COUNT])(void) = {act_none,   act_credit, act_vend,
                                               act_refund, act_done,   act_alarm};

// The interrupt's samples, one a tick: the button bounces before it settles, then is held
// long (a cancel); the coin sensor gives clean pulses.
static const uint8_t button[] = {0, 0, 0, 1, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1,
                                 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// Must be at least as long as button, since board_tick indexes both tables with a bound taken from
// button alone. The coins fall at ticks 0, 2 and 15.
static const uint8_t coin[] = {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,
                               0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// The size in bytes equals the number of samples only because the elements are uint8_t.
#define SAMPLES (sizeof button)

// One slot stays empty to tell a full queue from an empty one, so 16 slots hold 15 events. A power
// of two lets the compiler turn the remainder into a mask.
#define QUEUE_SIZE 16u
static volatile uint8_t queue[QUEUE_SIZE];
// Shared between the interrupt and the main loop, hence volatile: without it the loop in main
// could keep testing a stale copy of ticks.
static volatile uint32_t queue_head, queue_tail, ticks, lost;
// Debounce state used only inside board_tick, so it needs no volatile: the level last seen, how
// many samples in a row had it, and the sale's timeout with its count.
static uint8_t pressed, stable, armed, since_press;

// Called only from the interrupt, the single writer of queue_head. A full queue drops the new
// event and counts it, keeping the older ones.
static void post(enum event e) {
    uint32_t next = (queue_head + 1) % QUEUE_SIZE;
    if (next == queue_tail) { // never: the main loop keeps up
        ++lost;
        return;
    }
    queue[queue_head] = (uint8_t)e;
    // The head moves only after the event is stored; the other way round, the main loop could read
    // a slot not yet filled.
    queue_head = next;
}

// The timer's interrupt: sample, debounce (three equal samples make a press, eight a long
// one), post events; a sale times out six ticks after its press.
void board_tick(void) {
    uint32_t t = ticks;
    if (t < SAMPLES) {
        uint8_t level = button[t];
        if (level == pressed) {
            // The count stops at 8, and the tests for 3 and 8 sit inside this guard, so a button
            // held for longer still posts one select and one cancel. The press at ticks 18 to 27
            // gives the select at tick 20 and the cancel at tick 25.
            if (stable < 8) {
                ++stable;
                if (level && stable == 3) {
                    post(EV_SELECT);
                    armed = 1;
                    since_press = 0;
                }
                if (level && stable == 8)
                    post(EV_CANCEL);
            }
        } else {
            pressed = level;
            // The sample that changes the level counts as the first of its run. The lone 1 at tick
            // 3 is undone by the 0 at tick 4, while ticks 5, 6 and 7 reach 3 and post the select.
            stable = 1;
        }
        if (coin[t])
            post(EV_COIN);
        // The count already goes up in the tick of the press, so a select at tick 7 times out at
        // tick 12. This step must stay after the button's: at tick 25 cancel and timeout are both
        // due, and cancel has to be queued first to refund the 25. With the timeout first, the
        // machine would be back in IDLE, where cancel does nothing.
        if (armed && ++since_press == 6) {
            armed = 0;
            post(EV_TIMEOUT);
        }
    }
    // Counts on after the samples have run out, because main waits for a value beyond SAMPLES.
    ticks = t + 1;
}

// Returns 0 and leaves the output alone when the queue is empty. Called only from the main loop,
// the single writer of queue_tail.
static int next_event(uint8_t* e) {
    if (queue_tail == queue_head)
        return 0;
    *e = queue[queue_tail];
    // Moving the tail hands the slot back to post, so the event must have been copied out before
    // this.
    queue_tail = (queue_tail + 1) % QUEUE_SIZE;
    return 1;
}

// Neither index is checked: the state must be below STATE_COUNT and the event below EV_COUNT. The
// action runs before the caller gets the new state.
static enum state run_machine(enum state s, uint8_t e) {
    const struct transition* t = &machine[s][e];
    actions[t->action]();
    return (enum state)t->next;
}

// CRC-16/CCITT four bits at a time.
static const uint16_t crc_nibble[16] = {0x0000, 0x1021, 0x2042, 0x3063, 0x4084, 0x50a5,
                                        0x60c6, 0x70e7, 0x8108, 0x9129, 0xa14a, 0xb16b,
                                        0xc18c, 0xd1ad, 0xe1ce, 0xf1ef};

// Takes the high half of each byte first, then the low half. An empty input returns the start
// value 0xffff.
uint16_t crc16_nibble(const uint8_t* p, uint32_t n) {
    uint16_t crc = 0xffff;
    for (uint32_t i = 0; i < n; ++i) {
        // Both parts of the index are below 16, so it stays within the table, and the cast drops
        // the four bits shifted out at the top. For a first byte of 0, index 15 gives 0xfff0 ^
        // 0xf1ef = 0x0e1f, and the second step, with index 0, gives 0xe1f0.
        crc = (uint16_t)((crc << 4) ^ crc_nibble[(crc >> 12) ^ (p[i] >> 4)]);
        crc = (uint16_t)((crc << 4) ^ crc_nibble[(crc >> 12) ^ (p[i] & 15)]);
    }
    return crc;
}

// The command interpreter: each op changes the accumulator its own way. The program sends
// ops 0 to 47 only.
uint32_t interpret(const uint8_t* ops, uint32_t n, uint32_t acc) {
    // Ops come in four kinds that repeat every four cases: multiply and add, then flip bits if one
    // bit is set; add, then rotate left by 3 if any masked bit is set; fold in a shifted copy,
    // then subtract if above a limit; multiply and subtract, then add if one bit is clear. Each
    // starts from the previous result, so the order of ops matters, and unsigned arithmetic wraps
    // on overflow.
    for (uint32_t i = 0; i < n; ++i) {
        switch (ops[i]) {
        case 0:
            // First op of main's program: 0x1234 * 31 + 123 = 0x234c7, whose bit 22 is clear, so
            // the value is kept as it is.
            acc = acc * 31u + 123u;
            if ((acc >> 22) & 1)
                acc ^= 0x46f8u;
            break;
        case 1:
            acc += 51u;
            if (acc & 0x10bdu)
                acc = (acc << 3) | (acc >> 29);
            break;
        case 2:
            acc ^= acc >> 11;
            if (acc > 0x40bf0000u)
                acc -= 11u;
            break;
        case 3:
            acc = acc * 13u - 104u;
            if (!(acc & 32u))
                acc += 0x3f73u;
            break;
        case 4:
            acc = acc * 9u + 126u;
            if ((acc >> 26) & 1)
                acc ^= 0x1244u;
            break;
        case 5:
            acc += 147u;
            if (acc & 0x1428u)
                acc = (acc << 3) | (acc >> 29);
            break;
        case 6:
            acc ^= acc >> 10;
            if (acc > 0x6afc0000u)
                acc -= 29u;
            break;
        case 7:
            acc = acc * 3u - 169u;
            if (!(acc & 64u))
                acc += 0xfe22u;
            break;
        case 8:
            acc = acc * 13u + 4u;
            if ((acc >> 27) & 1)
                acc ^= 0xf975u;
            break;
        case 9:
            acc += 123u;
            if (acc & 0x2336u)
                acc = (acc << 3) | (acc >> 29);
            break;
        case 10:
            // Third op of main's program: 0x11a8a0 ^ 0x8d45 = 0x1125e5, below the limit, so
            // nothing is subtracted.
            acc ^= acc >> 5;
            if (acc > 0xa67b0000u)
                acc -= 29u;
            break;
        case 11:
            acc = acc * 9u - 181u;
            if (!(acc & 4u))
                acc += 0x8635u;
            break;
        case 12:
            acc = acc * 7u + 26u;
            if ((acc >> 12) & 1)
                acc ^= 0xc080u;
            break;
        case 13:
            acc += 192u;
            if (acc & 0xee65u)
                acc = (acc << 3) | (acc >> 29);
            break;
        case 14:
            acc ^= acc >> 7;
            if (acc > 0x87ce0000u)
                acc -= 3u;
            break;
        case 15:
            acc = acc * 5u - 44u;
            if (!(acc & 64u))
                acc += 0xb522u;
            break;
        case 16:
            acc = acc * 7u + 68u;
            if ((acc >> 17) & 1)
                acc ^= 0xff4fu;
            break;
        case 17:
            acc += 45u;
            if (acc & 0xa67bu)
                acc = (acc << 3) | (acc >> 29);
            break;
        case 18:
            acc ^= acc >> 10;
            if (acc > 0x26b70000u)
                acc -= 3u;
            break;
        case 19:
            acc = acc * 13u - 147u;
            if (!(acc & 4u))
                acc += 0x6a73u;
            break;
        case 20:
            acc = acc * 5u + 79u;
            if ((acc >> 14) & 1)
                acc ^= 0xdf58u;
            break;
        case 21:
            acc += 91u;
            if (acc & 0x5c67u)
                acc = (acc << 3) | (acc >> 29);
            break;
        case 22:
            acc ^= acc >> 6;
            if (acc > 0x7ba70000u)
                acc -= 7u;
            break;
        case 23:
            acc = acc * 13u - 133u;
            if (!(acc & 2u))
                acc += 0x8472u;
            break;
        case 24:
            acc = acc * 9u + 44u;
            if ((acc >> 6) & 1)
                acc ^= 0xc3b2u;
            break;
        case 25:
            acc += 143u;
            if (acc & 0x55a8u)
                acc = (acc << 3) | (acc >> 29);
            break;
        case 26:
            acc ^= acc >> 2;
            if (acc > 0x64a10000u)
                acc -= 13u;
            break;
        case 27:
            acc = acc * 13u - 163u;
            if (!(acc & 8u))
                acc += 0x4d4eu;
            break;
        case 28:
            acc = acc * 11u + 143u;
            if ((acc >> 22) & 1)
                acc ^= 0xb086u;
            break;
        case 29:
            // Second op of main's program: 0x234c7 + 77 = 0x23514, which shares bits with the
            // mask, so it is rotated to 0x11a8a0.
            acc += 77u;
            if (acc & 0x76a5u)
                acc = (acc << 3) | (acc >> 29);
            break;
        case 30:
            acc ^= acc >> 4;
            if (acc > 0x95fb0000u)
                acc -= 11u;
            break;
        case 31:
            acc = acc * 3u - 73u;
            if (!(acc & 64u))
                acc += 0xe275u;
            break;
        case 32:
            acc = acc * 19u + 142u;
            if ((acc >> 17) & 1)
                acc ^= 0xe501u;
            break;
        case 33:
            acc += 31u;
            if (acc & 0x97b1u)
                acc = (acc << 3) | (acc >> 29);
            break;
        case 34:
            acc ^= acc >> 11;
            if (acc > 0x308d0000u)
                acc -= 3u;
            break;
        case 35:
            acc = acc * 11u - 180u;
            if (!(acc & 8u))
                acc += 0xdae4u;
            break;
        case 36:
            acc = acc * 5u + 9u;
            if ((acc >> 17) & 1)
                acc ^= 0x6c44u;
            break;
        case 37:
            acc += 191u;
            if (acc & 0xbc90u)
                acc = (acc << 3) | (acc >> 29);
            break;
        case 38:
            acc ^= acc >> 14;
            if (acc > 0xf5860000u)
                acc -= 3u;
            break;
        case 39:
            acc = acc * 13u - 190u;
            if (!(acc & 1u))
                acc += 0x9ef9u;
            break;
        case 40:
            acc = acc * 9u + 59u;
            if ((acc >> 12) & 1)
                acc ^= 0x311bu;
            break;
        case 41:
            acc += 99u;
            if (acc & 0xe149u)
                acc = (acc << 3) | (acc >> 29);
            break;
        case 42:
            acc ^= acc >> 2;
            if (acc > 0x2ef80000u)
                acc -= 5u;
            break;
        case 43:
            acc = acc * 5u - 21u;
            if (!(acc & 2u))
                acc += 0x3b95u;
            break;
        case 44:
            acc = acc * 7u + 119u;
            if ((acc >> 19) & 1)
                acc ^= 0xd310u;
            break;
        case 45:
            acc += 27u;
            if (acc & 0x984au)
                acc = (acc << 3) | (acc >> 29);
            break;
        case 46:
            acc ^= acc >> 1;
            if (acc > 0xa8b50000u)
                acc -= 13u;
            break;
        case 47:
            acc = acc * 19u - 42u;
            if (!(acc & 2u))
                acc += 0x88f4u;
            break;
        // From here on main's program reaches no case, so its expected result does not depend on
        // these constants, while a change to any op it does reach can alter that result.
        case 48:
            acc = acc * 19u + 55u;
            if ((acc >> 26) & 1)
                acc ^= 0xfb72u;
            break;
        case 49:
            acc += 78u;
            if (acc & 0x3417u)
                acc = (acc << 3) | (acc >> 29);
            break;
        case 50:
            acc ^= acc >> 8;
            if (acc > 0xb7250000u)
                acc -= 23u;
            break;
        case 51:
            acc = acc * 13u - 146u;
            if (!(acc & 64u))
                acc += 0x0eddu;
            break;
        case 52:
            acc = acc * 9u + 32u;
            if ((acc >> 15) & 1)
                acc ^= 0x9bacu;
            break;
        case 53:
            acc += 156u;
            if (acc & 0x144cu)
                acc = (acc << 3) | (acc >> 29);
            break;
        case 54:
            acc ^= acc >> 11;
            if (acc > 0x4e620000u)
                acc -= 9u;
            break;
        case 55:
            acc = acc * 3u - 33u;
            if (!(acc & 8u))
                acc += 0x668eu;
            break;
        case 56:
            acc = acc * 5u + 96u;
            if ((acc >> 29) & 1)
                acc ^= 0x3441u;
            break;
        case 57:
            acc += 193u;
            if (acc & 0xbc9au)
                acc = (acc << 3) | (acc >> 29);
            break;
        case 58:
            acc ^= acc >> 1;
            if (acc > 0x71ac0000u)
                acc -= 3u;
            break;
        case 59:
            acc = acc * 3u - 149u;
            if (!(acc & 8u))
                acc += 0x8565u;
            break;
        case 60:
            acc = acc * 19u + 155u;
            if ((acc >> 1) & 1)
                acc ^= 0x38cdu;
            break;
        case 61:
            acc += 139u;
            if (acc & 0x1822u)
                acc = (acc << 3) | (acc >> 29);
            break;
        case 62:
            acc ^= acc >> 3;
            if (acc > 0xfc240000u)
                acc -= 23u;
            break;
        case 63:
            acc = acc * 19u - 94u;
            if (!(acc & 4u))
                acc += 0xa287u;
            break;
        default: // never: every op is known
            // Clears the accumulator but does not stop the loop; later ops carry on from 0.
            acc = 0;
            break;
        }
    }
    return acc;
}

int main(void) {
    enum state s = IDLE;
    uint32_t events = 0;
    board_start_timer();
    // Ticks reach SAMPLES once the last sample has been handled, and two more pass before the loop
    // ends. An event posted between the inner loop and the wait is picked up after a later
    // wake-up.
    while (ticks < SAMPLES + 2) {
        uint8_t e;
        while (next_event(&e)) {
            s = run_machine(s, e);
            ++events;
        }
        board_wait();
    }
    board_stop_timer();
    uint8_t e;
    // With the timer stopped nothing more is posted, so this empties the queue for good, and the
    // checks below see every event.
    while (next_event(&e)) {
        s = run_machine(s, e);
        ++events;
    }
    uint8_t ops[48]; // 0 to 47, each once: k * 29 % 48 (no divide on a Cortex-M0)
    // 29 and 48 share no factor, so the steps visit each value once: 0, 29, 10, 39, 20 and so on.
    // Since k + 29 stays below 96, one subtraction is enough for the remainder.
    for (uint32_t i = 0, k = 0; i < sizeof ops; ++i, k = k + 29 >= 48 ? k + 29 - 48 : k + 29)
        ops[i] = (uint8_t)k;
    uint32_t acc = interpret(ops, sizeof ops, 0x1234u);
    // Covers the op bytes, not the accumulator, so it checks the generated program and the nibble
    // table independently of interpret.
    uint16_t crc = crc16_nibble(ops, sizeof ops);
    // The values, untraced, on the host.
    board_done(s == IDLE && sold == 1 && refunded == 25 && events == 8 && alarms == 0 &&
                       lost == 0 && acc == 0xa7b20fafu && crc == 0xd709
                   ? 0
                   : 1);
    return 0;
}

// Never called: --gc-sections removes it.
uint32_t unused_diagnostics(uint32_t x) {
    // Each pass makes a value above 9 smaller, so the loop ends with a result from 0 to 9: 100
    // goes to 54, 29, 11 and then 6.
    while (x > 9)
        x = (x >> 1) ^ (x & 7);
    return x;
}
