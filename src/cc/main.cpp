// tlac-cc: a compiler driver that traces every assembly the compiler assembles. The same
// binary is the assembler front, under the name `as` (libexec/tlac/as links to it).
#include "assembler.hpp"
#include "diagnostics.hpp"
#include "driver.hpp"
#include "paths.hpp"
#include "processes.hpp"

#include <exception>

int main(int argc, char** argv) {
    try {
        tlac::Args args(argv + 1, argv + argc);
        std::string self = argc > 0 ? tlac::base_name(argv[0]) : "";
        if (self == "as")
            return tlac_cc::assembler_front(args);
        return tlac_cc::driver(args);
    } catch (const std::exception& e) {
        tlac::say("tlac-cc", std::string("unexpected failure: ") + e.what());
        return 2;
    }
}
