/* tests/trace/x86_64/signals.c: runs the traced loop of signal-work.s (untraced itself)
 * under a flood of signals, whose frames the kernel writes just below the red zone of the
 * stack pointer of the moment. A trace point that kept anything there would lose it. Runs the
 * rounds of the first argument, again and again (100 times at most) until 1000 signals have
 * come: how many come in the same work depends on the machine's load, since the timer's
 * signals that fall due while the process waits for a core merge into one. Prints how many
 * rounds saw a register or the red zone change, and exits with 1 if any did. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>

unsigned long signal_work(unsigned long rounds);

static volatile sig_atomic_t signals;

static void on_alarm(int signal_number)
{
    /* A handler whose own stack is dirty, so that its frame never happens to hold the
     * values that a lost slot should have had. */
    volatile char dirt[512];
    memset((char*)dirt, 0xa5 ^ signal_number, sizeof dirt);
    signals = signals + 1;
}

int main(int argc, char **argv)
{
    unsigned long rounds = argc > 1 ? strtoul(argv[1], NULL, 10) : 1000000;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_alarm;
    action.sa_flags = SA_RESTART;
    struct itimerval every = {{0, 50}, {0, 50}};
    if (sigaction(SIGALRM, &action, NULL) != 0 || setitimer(ITIMER_REAL, &every, NULL) != 0)
        return 2;
    unsigned long faults = 0;
    for (int runs = 0; runs < 100 && (runs == 0 || signals < 1000); runs++)
        faults += signal_work(rounds);
    struct itimerval stop = {{0, 0}, {0, 0}};
    setitimer(ITIMER_REAL, &stop, NULL);
    printf("faults %lu, %s\n", faults, signals >= 1000 ? "1000 signals or more" : "fewer signals");
    return faults != 0;
}
