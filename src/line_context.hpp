// What writing one line needs: the output, the debug name and the classification characters,
// and whether the debug line before the first instruction line is still owed.
#pragma once

#include "output_buffer.hpp"

#include <array>
#include <string_view>

namespace tlac {

struct LineContext {
    OutputBuffer& output;
    std::string_view debug_name;
    // The whole debug line; at least 16 bytes may be read from its start.
    std::string_view debug_line;
    char comment_char;
    char ignore_char;
    // excluding[b]: is_excluding_byte for byte value b, looked up once per line.
    std::array<bool, 256> excluding;
    bool debug_first;
};

} // namespace tlac
