// Which integer registers a trace point may take for itself: those that every path from it
// writes before it reads them, followed through fall-through and the file's own branches and
// jumps. Anything else the code may do next (an indirect jump, a system call, an unknown
// instruction) may read every register. For --free-registers (AArch64 and RISC-V 64).
//
// Calls and returns read every register too, unless the psABI holds (compiler output,
// --psabi-registers): then a call reads its argument registers and keeps whatever the code
// after it reads live across it, and a return (or a jump out of the file, a tail call) hands
// back the result and callee-saved registers, and the caller-saved ones that the function
// never changes. That is what gcc -O2's -fipa-ra relies on: a caller keeps values in the
// caller-saved registers of a callee it knows does not change them.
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
// instruction of that line, or 0. Empty where the file holds what the text alone cannot tell
// (macros, includes, conditional assembly, register aliases, several statements on a line).
std::vector<std::uint16_t> free_register_pairs(std::string_view text, char comment_char,
                                               RegisterArch arch, bool psabi);

} // namespace tlac
