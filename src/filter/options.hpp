// The option values and the command-line parser that fills them.
#pragma once

#include "architecture.hpp"
#include "filter.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace tlac {

// Capacity of a text option, terminating zero byte included.
inline constexpr std::size_t OPTION_TEXT_SIZE = 80;
// The longest file name that --line-markers takes, in bytes.
inline constexpr std::size_t LINE_MARKERS_NAME_MAX = 4095;

// A text option: at most OPTION_TEXT_SIZE - 1 bytes, zero-filled after them.
struct OptionText {
    std::array<char, OPTION_TEXT_SIZE> bytes{};

    // False, leaving the text as it was, when `value` does not fit.
    bool assign(std::string_view value);
    std::string_view view() const { return {bytes.data(), length}; }

  private:
    std::size_t length = 0;
};

// The name that --line-markers gives, if any, held in place: a std::string could only be had from
// an allocation that throws, which ends the process where memory is very short.
class MarkersName {
  public:
    // `value` holds at most LINE_MARKERS_NAME_MAX bytes.
    void emplace(std::string_view value) {
        std::copy(value.begin(), value.end(), bytes_.begin());
        length_ = value.size();
        set_ = true;
    }
    bool has_value() const { return set_; }
    explicit operator bool() const { return set_; }
    std::string_view operator*() const { return {bytes_.data(), length_}; }

  private:
    std::array<char, LINE_MARKERS_NAME_MAX> bytes_{};
    std::size_t length_ = 0;
    bool set_ = false;
};

// What the command line asks for besides a run: the long help or the version, both on standard
// output with status 0.
enum class Action { run, long_help, version };

struct Options {
    char comment_char = '@'; // the zero byte means "no comment character"
    char ignore_char = '.';  // the zero byte means "no ignore character"
    OptionText debug_name;
    OptionText include_part1;
    OptionText include_part2;
    bool debug_first = false;
    bool quote_double = false;
    bool quote_single = false;
    // The long options; all off by default, so that a classic command line runs as it always has.
    bool labels = false;    // --labels
    bool it_blocks = false; // --it-blocks
    bool has_prelude = false;
    OptionText prelude;                               // --prelude TEXT
    bool before = false;                              // --before
    bool leaders = false;                             // --leaders (implies --before)
    bool guard = false;                               // --guard
    MarkersName line_markers;                         // --line-markers NAME
    bool referenced_labels = false;                   // --referenced-labels
    OptionText flags_dead;                            // --flags-dead NAME
    bool psabi_flags = false;                         // --psabi-flags
    bool free_registers = false;                      // --free-registers (with --arch)
    bool psabi_registers = false;                     // --psabi-registers
    bool flow_records = false;                        // --flow-records, or --flow-hits
    bool flow_hits = false;                           // --flow-hits
    const arch::Architecture* architecture = nullptr; // --arch NAME
    Action action = Action::run;
    // Why a long option's value was refused (over its limit), for the line before the help
    // screen; empty otherwise. The short options keep their silent refusal.
    std::string_view refused;
};

Options default_options();

// Fills `options` from argv[1..argc). False when the help screen is due: a malformed argument,
// an unknown option, -h, a value missing at the end, or a text value that does not fit.
// Examination stops at the first of these, and at --help or --version, which set `action`.
bool parse_command_line(int argc, const char* const* argv, Options& options);

// The list of long options that --help adds after the help screen, from their declarations.
std::string long_options_text();

// Whether the run needs a first pass over the whole input (flow_scan.hpp).
bool needs_first_pass(const Options& options);

// What the filter is to do, the implications of the options resolved (--leaders traces before
// the instruction, and after labels). The views point into `options`; `line_facts` are the
// first pass's, or nullptr.
FilterSettings filter_settings(const Options& options, const std::vector<std::uint8_t>* line_facts);

} // namespace tlac
