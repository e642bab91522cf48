// Prints the straight-line mnemonics that one instruction set has, a line each: "WORD" for one
// it has alone, "v WORD" for one it has after a `v`. For arch_mnemonics_test.sh.
// Usage: straight_words x86|aarch64|arm|riscv
#include "mnemonics.hpp"

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
    using tlac::arch::Family;
    const std::string_view name = argc == 2 ? argv[1] : "";
    Family family;
    if (name == "x86") {
        family = Family::x86;
    } else if (name == "aarch64") {
        family = Family::aarch64;
    } else if (name == "arm") {
        family = Family::arm;
    } else if (name == "riscv") {
        family = Family::riscv;
    } else {
        std::fputs("usage: straight_words x86|aarch64|arm|riscv\n", stderr);
        return 2;
    }
    tlac::arch::for_each_straight_word(
        family,
        [](std::string_view word, bool v, void*) {
            std::printf("%s%.*s\n", v ? "v " : "", static_cast<int>(word.size()), word.data());
        },
        nullptr);
    return 0;
}
