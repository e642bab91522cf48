// GNU as line markers, `# NUMBER "FILE"`, as cpp writes them into preprocessed assembly: the
// next line is line NUMBER of FILE. FILE is in the assembler's string syntax, `"` and `\`
// escaped with a backslash.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tlac {

// NAME in the assembler's string syntax.
std::string as_quoted(std::string_view name);

// The name that QUOTED, in the assembler's string syntax, stands for.
std::string as_unquoted(std::string_view quoted);

// The marker that makes the next line line NUMBER of FILE (given in string syntax already).
std::string line_marker(std::uint64_t number, std::string_view quoted_file);

// Whether LINE is a marker that the assembler takes (a number other than 0, blanks around it,
// a quoted name): the number, and the name as written between the quotes.
bool read_line_marker(std::string_view line, std::uint64_t& number, std::string& quoted_file);

// The same, the number 0 taken too: cpp opens its output with `# 0 "FILE"`, which names the
// file that it read.
bool read_cpp_line_marker(std::string_view line, std::uint64_t& number, std::string& quoted_file);

} // namespace tlac
