// Prints the straight-line mnemonics that one instruction set has, a line each: "WORD" for one
// it has alone, "v WORD" for one it has after a `v`. For arch_mnemonics_test.sh.
// Usage: straight_words x86|aarch64|arm|thumb1|riscv|rv32
#include "mnemonics.hpp"

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
    using tlac::arch::InstructionSet;
    const std::string_view name = argc == 2 ? argv[1] : "";
    InstructionSet set;
    if (name == "x86") {
        set = InstructionSet::x86_64;
    } else if (name == "aarch64") {
        set = InstructionSet::a64;
    } else if (name == "arm") {
        set = InstructionSet::arm;
    } else if (name == "thumb1") {
        set = InstructionSet::thumb1;
    } else if (name == "riscv") {
        set = InstructionSet::rv64;
    } else if (name == "rv32") {
        set = InstructionSet::rv32;
    } else {
        std::fputs("usage: straight_words x86|aarch64|arm|thumb1|riscv|rv32\n", stderr);
        return 2;
    }
    tlac::arch::for_each_straight_word(
        set,
        [](std::string_view word, bool v, void*) {
            std::printf("%s%.*s\n", v ? "v " : "", static_cast<int>(word.size()), word.data());
        },
        nullptr);
    return 0;
}
