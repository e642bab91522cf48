// Names of files and lines of text, taken apart without asking the system anything.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tlac {

// What follows the last slash: the whole path when there is none.
std::string base_name(std::string_view path);

// What precedes the last slash: "." when there is none, "/" for a name at the root.
std::string directory_of(std::string_view path);

// The lines of TEXT without their newlines (a carriage return before one is dropped too); a last
// line without a newline counts, an empty text has none.
std::vector<std::string_view> split_lines(std::string_view text);

} // namespace tlac
