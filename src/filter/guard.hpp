// --guard: the lines where a trace point would change what the program computes, beyond the size
// of its functions and the addresses of its labels. Such code depends on its own layout: a jump
// into a table of code entries at a fixed stride, `.org` or a `.skip` that pads code to a fixed
// size, an offset from `.` or from pc written as a number, unwind or debug data whose narrow
// fields hold label differences. The whole function around such code goes untraced (so that it
// runs as written), and so do the lines between `tlac: off` and `tlac: on` comments.
#pragma once

#include "architecture.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace tlac {

// What an input line needs besides its debug line.
enum class GuardNote : std::uint8_t {
    none,
    // The br of an AArch64 switch table of signed bytes (halfwords) whose entries are
    // checked here: `.set .Ltlac_table_checked, 1` before it tells the kit.
    checked_table_jump,
    // An entry of such a table: in a section that the linker drops, an .org that moves
    // back ("attempt to move .org backwards", at the entry's line) when the traced entry
    // no longer fits what sxtb (sxth) reads.
    byte_entry,
    half_entry,
};

struct GuardPlan {
    // One flag per input line (lines end in a line feed; a last line without one counts):
    // true where no trace point may go.
    std::vector<bool> untraced;
    std::vector<GuardNote> notes; // one per line
};

// `comment_char` is the -c character. The jump-table shapes are those of ARCHITECTURE (--arch),
// or of every architecture at once where it is nullptr.
GuardPlan guard_plan(std::string_view text, char comment_char,
                     const arch::Architecture* architecture = nullptr);

// The lines that a note writes before its line: the text of the line's operands that name
// a table's base, in `operands`.
// The operand of an entry line (`.byte (.L3 - .Lrtx4) / 4`), without its comment.
std::string_view entry_operand(std::string_view line);
inline constexpr std::string_view TABLE_CHECKED_LINE = "\t.set\t.Ltlac_table_checked, 1\n";

// A comment that switches trace points off or on from its line: `# tlac: off`, `// tlac: on`,
// `@ tlac: off`, or with the -c character; `off` counts from that line, `on` from the next one.
enum class GuardSwitch { none, off, on };
GuardSwitch guard_switch(std::string_view line, char comment_char);

// The line written before an untraced instruction line (`.set .Ltlac_untraced, 1`) and before
// the next traced one (`.set .Ltlac_untraced, 0`): the kits keep their short forms where it is
// set, so that untraced code keeps its size.
inline constexpr std::string_view GUARD_ON_LINE = "\t.set\t.Ltlac_untraced, 1\n";
inline constexpr std::string_view GUARD_OFF_LINE = "\t.set\t.Ltlac_untraced, 0\n";

// Each run of untraced code, from its first untraced instruction to the next traced one (or a
// section directive, or the end), is listed in a section that is not loaded,
// .debug_tlac_untraced, as two addresses: tlac-report leaves its lines out of the report rather
// than read them as never run. A debugging section's name, since ld --gc-sections drops any other
// section that is not loaded. Numeric labels, which a macro body may define at each of its
// expansions.
inline constexpr std::string_view UNTRACED_BEGIN_LINE = "71017:\n";
inline constexpr std::string_view UNTRACED_END_LINES =
    "71018:\n\t.pushsection .debug_tlac_untraced, \"\", %progbits\n\t.dc.a\t71017b, 71018b\n"
    "\t.popsection\n";

// Whether a line (its blanks before it taken away) changes the section that code goes to.
bool starts_section(std::string_view text);

} // namespace tlac
