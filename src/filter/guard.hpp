// --guard: the lines where a trace point would change what the program computes, beyond the size
// of its functions and the addresses of its labels. Such code depends on its own layout: a jump
// into a table of code entries at a fixed stride, `.org` or a `.skip` that pads code to a fixed
// size, an offset from `.` or from pc written as a number, unwind or debug data whose narrow
// fields hold label differences. The whole function around such code goes untraced (so that it
// runs as written), and so do the lines between `tlac: off` and `tlac: on` comments.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tlac {

// One flag per input line (lines end in a line feed; a last line without one counts): true
// where no trace point may go. `comment_char` is the -c character.
std::vector<bool> guarded_lines(std::string_view text, char comment_char);

// A comment that switches trace points off or on from its line: `# tlac: off`, `// tlac: on`,
// `@ tlac: off`, or with the -c character; `off` counts from that line, `on` from the next one.
enum class GuardSwitch { none, off, on };
GuardSwitch guard_switch(std::string_view line, char comment_char);

// The line written before an untraced instruction line (`.set .Ltlac_untraced, 1`) and before
// the next traced one (`.set .Ltlac_untraced, 0`): the kits keep their short forms where it is
// set, so that untraced code keeps its size.
inline constexpr std::string_view GUARD_ON_LINE = "\t.set\t.Ltlac_untraced, 1\n";
inline constexpr std::string_view GUARD_OFF_LINE = "\t.set\t.Ltlac_untraced, 0\n";

} // namespace tlac
