/* tests/trace/x86_64/ends.c: loops whose line counts are checked, then an end chosen by the
 * first argument: return from main, exit, abort, or a fatal signal. The counts must leave
 * the program whichever way it ends. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static unsigned collatz_steps(unsigned long n)
{
    unsigned steps = 0;
    while (n != 1) {
        if (n & 1)
            n = 3 * n + 1;
        else
            n /= 2;
        steps++;
    }
    return steps;
}

static int primes_below(int limit)
{
    int found = 0;
    for (int n = 2; n < limit; n++) {
        int prime = 1;
        for (int d = 2; d * d <= n; d++)
            if (n % d == 0) {
                prime = 0;
                break;
            }
        found += prime;
    }
    return found;
}

int main(int argc, char **argv)
{
    const char *end = argc > 1 ? argv[1] : "return";
    unsigned total = 0;
    for (unsigned long n = 1; n < 300; n++)
        total += collatz_steps(n);
    printf("%u %d\n", total, primes_below(500));
    fflush(stdout);
    if (strcmp(end, "exit") == 0)
        exit(3);
    if (strcmp(end, "abort") == 0)
        abort();
    if (strcmp(end, "signal") == 0)
        raise(SIGTERM);
    return 0;
}
