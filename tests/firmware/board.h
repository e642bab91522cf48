// What app.c needs from a board: a timer whose interrupt calls board_tick, a wait for it,
// and the end of the run (the coverage dump, then the end of the emulator).
#pragma once

#include <stdint.h>

void board_tick(void);
void board_start_timer(void);
void board_stop_timer(void);
void board_wait(void);
void board_done(int status) __attribute__((noreturn));
