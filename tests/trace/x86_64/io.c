/* tests/trace/x86_64/io.c: runs the traced loop of io-work.s (untraced itself) in the way
 * that the first argument names: "eintr", under a flood of signals whose handler is set
 * without SA_RESTART, so that a blocked write ends with EINTR; "nonblock", with standard
 * error non-blocking, so that a write to a full pipe ends with EAGAIN; "plain". */
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>

unsigned long io_work(unsigned long rounds);

static volatile sig_atomic_t signals;

static void on_alarm(int signal_number)
{
    (void)signal_number;
    signals = signals + 1;
}

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "plain";
    struct itimerval every = {{0, 100}, {0, 100}};
    if (strcmp(mode, "eintr") == 0) {
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_handler = on_alarm; /* no SA_RESTART */
        if (sigaction(SIGALRM, &action, NULL) != 0 || setitimer(ITIMER_REAL, &every, NULL) != 0)
            return 2;
    } else if (strcmp(mode, "nonblock") == 0) {
        int flags = fcntl(2, F_GETFL);
        if (flags < 0 || fcntl(2, F_SETFL, flags | O_NONBLOCK) != 0)
            return 2;
    }
    unsigned long result = io_work(3000);
    struct itimerval stop = {{0, 0}, {0, 0}};
    setitimer(ITIMER_REAL, &stop, NULL);
    printf("%lu%s\n", result, signals > 0 ? " with signals" : "");
    return 0;
}
