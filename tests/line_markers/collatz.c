/* Compiled with -g -S for the line checks. */
int collatz(int n) {
    int steps = 0;
    while (n != 1) {
        if (n & 1)
            n = 3 * n + 1;
        else
            n = n / 2;
        steps++;
    }
    return steps;
}
