// tests/trace/x86_64/comdat-a.cpp: calls digits() of comdat.hpp, as comdat-b.cpp does.
#include "comdat.hpp"
#include <cstdio>

int main() {
    unsigned total = 0;
    for (unsigned long n = 1; n < 100000; n *= 3)
        total += digits(n) + digits_in_b(n + 7);
    std::printf("%u\n", total);
    return 0;
}
