// tests/trace/x86_64/comdat.hpp: an inline function that two files compile, so that each
// object holds a copy in a COMDAT group and the linker keeps one. Its trace points' records
// must go with their copy: one set left, counting the calls from both files.
#pragma once

__attribute__((noinline)) inline unsigned digits(unsigned long n) {
    unsigned count = 1;
    while (n >= 10) {
        n /= 10;
        count++;
    }
    return count;
}

unsigned digits_in_b(unsigned long n);
