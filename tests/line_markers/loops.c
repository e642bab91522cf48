/* A loop-heavy program for the block leader check: loops, a switch, a call and a branch. */
static int collatz(unsigned n) {
    int steps = 0;
    while (n != 1) {
        n = (n & 1) ? 3 * n + 1 : n / 2;
        steps++;
    }
    return steps;
}
static int classify(int x) {
    switch (x % 7) {
    case 0: return x * 3;
    case 1: return x - 4;
    case 2: return x ^ 0x55;
    case 3: return x / 3;
    case 5: return -x;
    default: return x + 1;
    }
}
int main(void) {
    long sum = 0;
    for (unsigned i = 1; i < 3000; i++) {
        sum += collatz(i);
        sum += classify((int)i);
        if (sum % 11 == 0)
            sum /= 2;
    }
    return (int)(sum & 0x7f); /* no library call: its cost would land on the calling line */
}
