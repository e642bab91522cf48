#include "filter.hpp"

namespace tlac {

void write_include_line(OutputBuffer& output, std::string_view include_part1,
                        std::string_view include_part2, bool quote_double, bool quote_single) {
    if (!include_part1.empty()) {
        output.put(include_part1);
        output.put(' ');
    }
    // The closing marks come in the same order as the opening ones; they are not mirrored.
    if (quote_double) {
        output.put('"');
    }
    if (quote_single) {
        output.put('\'');
    }
    output.put(include_part2);
    if (quote_double) {
        output.put('"');
    }
    if (quote_single) {
        output.put('\'');
    }
    output.put('\n');
}

} // namespace tlac
