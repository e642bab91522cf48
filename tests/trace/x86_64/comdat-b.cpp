// tests/trace/x86_64/comdat-b.cpp: the other copy of digits() of comdat.hpp.
#include "comdat.hpp"

unsigned digits_in_b(unsigned long n) {
    return digits(n * 2);
}
