/* tests/trace/x86_64/threads.c: two threads, each with a loop of its own, then both in the
 * same function at once. The lines of shared_work (shared lines: 39-42) may lose counts, as
 * the kit's increment is not atomic; those of meet (waiting lines: 17-22) spin as long as the
 * other thread takes, so they count differently every run; every other line must count
 * exactly. */
#define _GNU_SOURCE
#include <pthread.h>
#include <sched.h>
#include <stdio.h>

enum { ROUNDS = 300000 };

static unsigned long sum_a, sum_b;
static volatile unsigned long shared_sum;
static int ready; /* both threads spin until both are here: then both run at once */

static void meet(void)
{
    __atomic_add_fetch(&ready, 1, __ATOMIC_SEQ_CST);
    while (__atomic_load_n(&ready, __ATOMIC_SEQ_CST) < 2)
        sched_yield();
}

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
    meet();
    shared_work();
    return NULL;
}

/* Each thread on a processor of its own where there are two, or they may take turns on one. */
static void pin(pthread_attr_t *attr)
{
    cpu_set_t allowed, one;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2)
        return;
    int cpu = 0, seen = 0;
    while (seen < 2)
        if (CPU_ISSET(cpu++, &allowed))
            seen++;
    CPU_ZERO(&one);
    CPU_SET(cpu - 1, &one);
    pthread_attr_setaffinity_np(attr, sizeof one, &one);
    for (cpu = 0; !CPU_ISSET(cpu, &allowed); cpu++)
        ;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
}

int main(void)
{
    pthread_t other;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pin(&attr);
    if (pthread_create(&other, &attr, other_thread, NULL) != 0)
        return 1;
    work_a();
    meet();
    shared_work();
    pthread_join(other, NULL);
    printf("%lu %lu\n", sum_a, sum_b);
    return 0;
}
