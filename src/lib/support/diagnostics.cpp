/*
 * Builds the whole line in memory, then hands it over in one call; a Failure is joined into text
 * first.
 */
#include "diagnostics.hpp"

namespace tlac {

void say(std::string_view program, std::string_view text) {
    std::string line;
    // The 3 covers the colon, the space and the newline.
    line.reserve(program.size() + text.size() + 3);
    line.append(program).append(": ").append(text).push_back('\n');
    platform::write_standard_error(line);
}

void say(std::string_view program, const Failure& failure) {
    say(program, failure.subject + ": " + failure.reason);
}

} // namespace tlac
