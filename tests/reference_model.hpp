// A deliberately plain model of tlac for the tests to hold the real one against: the whole
// input in memory, split on line feeds, one line at a time. It shares no code with src/.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reference {

struct Options {
    char comment_char = '@';
    char ignore_char = '.';
    std::string debug_name = "DEBUG_CODE";
    std::string include_part1;
    std::string include_part2;
    bool debug_first = false;
    bool quote_double = false;
    bool quote_single = false;

    bool operator==(const Options&) const = default;
};

// The output for `input`.
std::string filter(std::string_view input, const Options& options);

// The options that the arguments (without the program name) give, or nothing when they call
// for the help screen.
std::optional<Options> parse(const std::vector<std::string>& args);

} // namespace reference
