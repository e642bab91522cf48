// What an instruction does to the flow of control, as far as the placement of debug lines needs
// to know: prefixes that must stay next to the instruction they prefix, and (for --leaders) the
// instructions and directives that a straight-line block runs through.
#pragma once

#include <string_view>

namespace tlac {

// The mnemonic at the start of `text` (an instruction, blanks before it removed): its bytes up
// to a blank, a `;`, the comment character or the end.
std::string_view mnemonic_of(std::string_view text, char comment_char);

// Whether an instruction line holds nothing but a prefix of the next instruction: an x86 prefix
// alone (`rep`, `lock`, `data16`, `rex.w`, `fs`, ...), or an AArch64 `movprfx` whatever its
// operands. No debug line may come between it and the instruction after it.
bool is_prefix_line(std::string_view text, char comment_char);

} // namespace tlac
