// Prints what src/lib/arch makes of a compiler's predefined macros (`cc -E -dM`, on standard
// input): "NAME ELF_MACHINE ELF_CLASS FIRMWARE" (ELF_CLASS 32 or 64, FIRMWARE 0 or 1), or
// "none: WHY". With --list, the architectures' names, a line each. For arch_facts_test.sh.
// Usage: arch_of_macros [--list]
#include "predefined_macros.hpp"

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--list") {
        for (const tlac::arch::Architecture& architecture : tlac::arch::architectures()) {
            std::printf("%.*s\n", static_cast<int>(architecture.name.size()),
                        architecture.name.data());
        }
        return 0;
    }
    if (argc != 1) {
        std::fputs("usage: arch_of_macros [--list] <macros\n", stderr);
        return 2;
    }
    const std::string macros((std::istreambuf_iterator<char>(std::cin)),
                             std::istreambuf_iterator<char>());
    std::string_view why;
    const tlac::arch::Architecture* architecture = tlac::arch::architecture_of_macros(macros, why);
    if (architecture == nullptr) {
        std::printf("none: %.*s\n", static_cast<int>(why.size()), why.data());
        return 0;
    }
    std::printf("%.*s %u %u %d\n", static_cast<int>(architecture->name.size()),
                architecture->name.data(), architecture->elf_machine,
                architecture->elf64 ? 64u : 32u, architecture->firmware ? 1 : 0);
    return 0;
}
