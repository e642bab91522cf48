/* tests/trace/x86_64/threads.c: two threads, each with a loop of its own, then both in the
 * same function at once. The lines of shared_work (shared lines: 28-31) may lose counts, as
 * the kit's increment is not atomic; every other line must count exactly. */
#include <pthread.h>
#include <stdio.h>

enum { ROUNDS = 300000 };

static unsigned long sum_a, sum_b;
static volatile unsigned long shared_sum;
static pthread_barrier_t both; /* so that the threads enter shared_work together */

__attribute__((noinline)) static void work_a(void)
{
    for (unsigned long i = 0; i < ROUNDS; i++)
        sum_a += i ^ (i >> 3);
}

__attribute__((noinline)) static void work_b(void)
{
    unsigned long x = 1;
    for (unsigned long i = 0; i < ROUNDS; i++)
        x = x * 5 + i;
    sum_b = x;
}

__attribute__((noinline)) static void shared_work(void)
{
    for (unsigned long i = 0; i < ROUNDS; i++)
        shared_sum = shared_sum + 1;
}

static void *other_thread(void *unused)
{
    (void)unused;
    work_b();
    pthread_barrier_wait(&both);
    shared_work();
    return NULL;
}

int main(void)
{
    pthread_t other;
    if (pthread_barrier_init(&both, NULL, 2) != 0 ||
        pthread_create(&other, NULL, other_thread, NULL) != 0)
        return 1;
    work_a();
    pthread_barrier_wait(&both);
    shared_work();
    pthread_join(other, NULL);
    printf("%lu %lu\n", sum_a, sum_b);
    return 0;
}
