// tlac-report's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tlac::report {

struct Options {
    std::string program;           // the first operand: a program, or a folder
    std::vector<std::string> data; // the others; none: standard input
    std::optional<std::string> annotate_folder;
    std::optional<std::string> lcov_file;
    std::optional<std::string> cobertura_file;
    bool trace = false;
    bool ignore_missing = false;
    bool allow_empty = false; // a report of no data is wanted
    std::optional<std::uint64_t> load_address;
    std::string test_name;
    bool help = false;
    bool version = false;
};

// Parses argv (each option as declared once, in options.cpp), then works out what the command
// line implies; on a malformed one returns nullopt and sets `problem`.
std::optional<Options> parse_options(int argc, const char* const* argv, std::string& problem);

extern const char* const USAGE;
// The help, made from the declarations of the options.
std::string help_text();

} // namespace tlac::report
