// What writing one line needs: the output, the debug name and the rules of a line, whether the
// debug line before the first instruction line is still owed, and the IT block in progress.
#pragma once

#include "line_rules.hpp"
#include "output_buffer.hpp"

#include <array>
#include <string_view>

namespace tlac {

struct LineContext {
    OutputBuffer& output;
    // The whole debug line; at least 16 bytes may be read from its start.
    std::string_view debug_line;
    // The debug line where the flags are dead (--flags-dead), else empty.
    std::string_view flags_dead_line;
    // The debug name, for DEBUG_NAME_FREE R, S where two registers are free (--free-registers).
    std::string_view debug_name;
    LineRules rules;
    // excluding[b]: is_excluding_byte for byte value b, looked up once per line.
    std::array<bool, 256> excluding;
    bool debug_first;
    ItBlock it_block;
    // Set when the start of a line could not be held: the run stops there.
    bool out_of_memory = false;
};

// Writes the debug line: a blank, the debug name and a line end.
void write_debug_line(LineContext& context);

// Whether the debug line after a line with this head is written: after an instruction line,
// unless an IT block is still open.
inline bool debug_after(LineContext& context, const LineHead& head) {
    return head.instruction && (!context.rules.it_blocks || context.it_block.debug_after(head));
}

} // namespace tlac
