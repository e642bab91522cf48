// A deliberately plain model of tlac for the tests to hold the real one against: the whole
// input in memory, split on line feeds, one line at a time. It shares no code with src/ but
// the tables of straight-line mnemonics and safe directives that --leaders uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reference {

// What a command line asks for besides a run.
enum class Action { run, long_help, version };

struct Options {
    char comment_char = '@';
    char ignore_char = '.';
    std::string debug_name = "DEBUG_CODE";
    std::string include_part1;
    std::string include_part2;
    bool debug_first = false;
    bool quote_double = false;
    bool quote_single = false;
    bool labels = false;
    bool it_blocks = false;
    std::optional<std::string> prelude = std::nullopt;
    bool before = false;
    bool leaders = false;
    std::optional<std::string> line_markers = std::nullopt;
    std::string arch = {}; // --arch NAME, empty without it
    // Read by the parser only: the filter's model leaves them to their own tests.
    bool guard = false;
    bool referenced_labels = false;
    bool psabi_flags = false;
    bool flow_records = false;
    bool flow_hits = false;
    bool free_registers = false;
    bool psabi_registers = false;
    std::optional<std::string> flags_dead = std::nullopt;
    Action action = Action::run;

    bool operator==(const Options&) const = default;
};

// The output for `input`.
std::string filter(std::string_view input, const Options& options);

// The options that the arguments (without the program name) give, or nothing when they call
// for the help screen. When --help or --version ends the reading, only `action` is meaningful.
std::optional<Options> parse(const std::vector<std::string>& args);

} // namespace reference
