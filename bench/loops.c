/* bench/loops.c: loop-heavy work for bench/count: a sieve, Collatz chains and a byte
 * histogram, about 3 ms natively. It prints a checksum so the work cannot be folded away. */
#include <stdio.h>
#include <string.h>

#ifndef ROUNDS
#define ROUNDS 1
#endif
enum { SIEVE = 200000, COLLATZ = 12000, TEXT = 40000 };

static unsigned char composite[SIEVE];

static unsigned sieve(void)
{
    memset(composite, 0, sizeof composite);
    unsigned primes = 0;
    for (unsigned i = 2; i < SIEVE; i++) {
        if (composite[i])
            continue;
        primes++;
        /* Starts at the first multiple after i itself; i * 2 stays below 400000, so the index
           cannot wrap. */
        for (unsigned j = i * 2; j < SIEVE; j += i)
            composite[j] = 1;
    }
    return primes;
}

/* Adds up the steps each start needs to reach 1. Start 3 goes through 10, 5, 16, 8, 4, 2, 1 and
   adds 7; start 1 adds none. */
static unsigned long collatz(void)
{
    unsigned long total = 0;
    for (unsigned long n = 1; n < COLLATZ; n++) {
        unsigned long x = n;
        while (x != 1) {
            x = (x & 1) ? 3 * x + 1 : x / 2;
            total++;
        }
    }
    return total;
}

static unsigned histogram(void)
{
    static unsigned char text[TEXT];
    unsigned counts[256] = {0};
    unsigned seed = 12345;
    for (unsigned i = 0; i < TEXT; i++) {
        /* Unsigned overflow wraps by definition, and the seed restarts on each call, so each round
           counts the same text. */
        seed = seed * 1103515245u + 12345u;
        text[i] = (unsigned char)(seed >> 16);
    }
    for (unsigned i = 0; i < TEXT; i++)
        counts[text[i]]++;
    unsigned best = 0;
    /* The strict comparison keeps the smallest byte value on a tie. */
    for (unsigned c = 1; c < 256; c++)
        if (counts[c] > counts[best])
            best = c;
    return best;
}

int main(void)
{
    unsigned long sum = 0;
    for (int round = 0; round < ROUNDS; round++)
        sum += sieve() + collatz() + histogram();
    printf("%lu\n", sum);
    return 0;
}
