/* tests/trace/arm/count-threads.c: two threads run the same traced loop, for the count
 * kit's counters under threads (their increments are not atomic). Each thread runs
 * PASSES passes; main prints the sum and returns 0, or with the argument "abort" ends
 * by abort() instead, which the runtime's signal handler must see. Compiled with gcc -S,
 * so it also brings gcc's Thumb-2 output (IT blocks) through the kit. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { PASSES = 100000 };

static void* work(void* arg) {
    volatile unsigned* sum = arg;
    for (unsigned i = 0; i < PASSES; i++)
        *sum += (i & 3) == 0 ? i : 1;
    return 0;
}

int main(int argc, char** argv) {
    unsigned sums[2] = {0, 0};
    pthread_t threads[2];
    for (int i = 0; i < 2; i++)
        if (pthread_create(&threads[i], 0, work, &sums[i]) != 0)
            return 2;
    for (int i = 0; i < 2; i++)
        pthread_join(threads[i], 0);
    printf("%u\n", sums[0] + sums[1]);
    if (argc > 1 && strcmp(argv[1], "abort") == 0) {
        fflush(stdout);
        abort();
    }
    return 0;
}
