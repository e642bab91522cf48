/* tests/trace/ipa-ra.c: values that gcc -O2 keeps in caller-saved registers across calls to a
 * function it knows does not change them (-fipa-ra): a trace point in that function that took
 * one of them would change what the program prints. */
#include <stdio.h>

static __attribute__((noinline)) unsigned long mix(unsigned long x)
{
    return x * 3 + 1;
}

int main(int argc, char **argv)
{
    (void)argv;
    unsigned long a = argc, b = argc * 7, c = argc * 13, d = argc * 29, e = argc * 31;
    unsigned long f = argc * 37, g = argc * 41, h = argc * 43, s = 0;
    for (int i = 0; i < 100; i++) {
        s += mix(s + i);
        a += s ^ b;
        b += s ^ c;
        c += s ^ d;
        d += s ^ e;
        e += s ^ f;
        f += s ^ g;
        g += s ^ h;
        h += s ^ a;
    }
    printf("%lu\n", s + a + b + c + d + e + f + g + h);
    return 0;
}
