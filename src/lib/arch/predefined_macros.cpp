/*
 * Matches the text of a compiler's macro dump against an ordered table of rows, and turns the
 * first row whose tests all hold into an architecture or a reason for refusal. Each test scans the
 * dump afresh through value_of, so nothing is kept between calls. The order of the rows carries
 * meaning: narrow cases stand before the general ones they would otherwise fall into, and a row
 * without tests ends the table.
 */
#include "predefined_macros.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace tlac::arch {
namespace {

// One test of a macro: defined, undefined, or defined as a value.
struct MacroTest {
    enum Kind : unsigned char { none, defined, undefined, equals };
    // A test left at its default holds for any macros, so a row may give fewer than four.
    Kind kind = none;
    std::string_view name;
    std::string_view value;
};

constexpr MacroTest defined(std::string_view name) {
    return {MacroTest::defined, name, {}};
}
constexpr MacroTest undefined(std::string_view name) {
    return {MacroTest::undefined, name, {}};
}
constexpr MacroTest equals(std::string_view name, std::string_view value) {
    return {MacroTest::equals, name, value};
}

// The rows, the first whose tests all hold deciding: an architecture, or what is refused.
struct Row {
    std::array<MacroTest, 4> tests;
    // Each row fills one of these two; an empty architecture marks a refusal.
    std::string_view architecture;
    std::string_view refused;
};

// With both __x86_64__ and __ILP32__ defined, the x32 row refuses before the plain x86_64 row is
// reached; swapped, x32 would pass as x86_64.
constexpr std::array ROWS{
    Row{{equals("__BYTE_ORDER__", "__ORDER_BIG_ENDIAN__")},
        {},
        "big-endian code (the kit and its counts file are little-endian only)"},
    Row{{defined("__x86_64__"), defined("__ILP32__")}, {}, "x86-64 with 32-bit pointers (x32)"},
    Row{{defined("__x86_64__")}, "x86_64", {}},
    Row{{defined("__aarch64__")}, "aarch64", {}},
    // An M profile with no OS is firmware: Cortex-M0/M0+/M1 and ARMv8-M Baseline (M23) have
    // ARMv6-M's instructions, the others ARMv7-M's.
    Row{{defined("__arm__"), equals("__ARM_ARCH_PROFILE", "77"), undefined("__linux__"),
         defined("__ARM_ARCH_6M__")},
        "armv6m",
        {}},
    Row{{defined("__arm__"), equals("__ARM_ARCH_PROFILE", "77"), undefined("__linux__"),
         defined("__ARM_ARCH_8M_BASE__")},
        "armv6m",
        {}},
    Row{{defined("__arm__"), equals("__ARM_ARCH_PROFILE", "77"), undefined("__linux__")},
        "armv7m",
        {}},
    Row{{defined("__arm__")}, "arm", {}},
    Row{{defined("__riscv"), equals("__riscv_xlen", "64")}, "riscv64", {}},
    Row{{defined("__riscv"), equals("__riscv_xlen", "32"), undefined("__linux__")}, "riscv32", {}},
    Row{{defined("__riscv")}, {}, "RISC-V other than 64-bit, or RV32 with an OS"},
    Row{{defined("__i386__")}, {}, "32-bit x86"},
    Row{{}, {}, "this architecture"},
};

// The value of `#define NAME VALUE` in MACROS (empty for `#define NAME`); FOUND false where
// NAME is not defined.
std::string_view value_of(std::string_view macros, std::string_view name, bool& found) {
    for (std::size_t at = 0; at < macros.size();) {
        std::size_t end = macros.find('\n', at);
        if (end == std::string_view::npos) {
            end = macros.size();
        }
        std::string_view line = macros.substr(at, end - at);
        at = end + 1;
        if (!line.starts_with("#define ")) {
            continue;
        }
        line.remove_prefix(8);
        // The name must end the line or be followed by a space, so a search for __riscv passes
        // over `#define __riscv_xlen 64`.
        if (line.starts_with(name) && (line.size() == name.size() || line[name.size()] == ' ')) {
            found = true;
            // For a bare `#define NAME` the value would start one past the end of the line, where
            // substr throws; min turns that into an empty value.
            return line.substr(std::min(line.size(), name.size() + 1));
        }
    }
    found = false;
    return {};
}

bool holds(const MacroTest& test, std::string_view macros) {
    if (test.kind == MacroTest::none) {
        return true;
    }
    bool found = false;
    const std::string_view value = value_of(macros, test.name, found);
    switch (test.kind) {
    case MacroTest::defined:
        return found;
    case MacroTest::undefined:
        return !found;
    case MacroTest::equals:
        // Compared as text, without expansion: __BYTE_ORDER__ has to be defined as the very word
        // __ORDER_BIG_ENDIAN__, not as its number.
        return found && value == test.value;
    case MacroTest::none:
        break;
    }
    return true;
}

} // namespace

const Architecture* architecture_of_macros(std::string_view macros, std::string_view& why) {
    for (const Row& row : ROWS) {
        bool all = true;
        for (const MacroTest& test : row.tests) {
            all = all && holds(test, macros);
        }
        if (!all) {
            continue;
        }
        why = row.refused;
        return row.architecture.empty() ? nullptr : architecture_named(row.architecture);
    }
    why = "this architecture";
    return nullptr;
}

} // namespace tlac::arch
