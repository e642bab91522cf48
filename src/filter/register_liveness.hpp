// Which integer registers a trace point may take for itself: those that the code after it writes
// before it reads them, on the one straight path from the trace point to the end of its block,
// with no call, system call or unknown instruction between (a call may read any register: with
// gcc -O2's -fipa-ra a caller-saved register is kept across a call to a known callee).
// For --free-registers (AArch64 and RISC-V 64).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tlac {

enum class RegisterArch { aarch64, riscv64 };

// "aarch64" or "riscv64"; nothing for another name.
std::optional<RegisterArch> register_arch_named(std::string_view name);

// A pair of free registers as one number: 0 for none, else FREE_PAIR | first | second << 5.
constexpr std::uint16_t FREE_PAIR = 0x8000;
constexpr unsigned pair_first(std::uint16_t pair) {
    return pair & 31u;
}
constexpr unsigned pair_second(std::uint16_t pair) {
    return (pair >> 5) & 31u;
}

// One entry per line of `text` (as scan_flow counts them): the two registers free before the
// instruction of that line, or 0. Everything 0 where the file holds what the text alone cannot
// tell (macros, includes, conditional assembly).
std::vector<std::uint16_t> free_register_pairs(std::string_view text, char comment_char,
                                               RegisterArch arch);

} // namespace tlac
