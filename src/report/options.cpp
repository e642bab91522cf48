/*
 * Turns the command line into an Options and writes the help, both driven by one table, so that an
 * entry added to OPTIONS is parsed and documented at once. parse_options sorts the arguments into
 * options and operands, looks each option up and lets its `take` store the value; resolve then
 * checks the result as a whole and hands out the operands. The first problem ends the parse with a
 * message and no Options, while --help and --version end it early with success.
 */
#include "options.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace tlac::report {

// External linkage comes from the extern declaration in options.hpp: a const object at namespace
// scope would otherwise be local to this file. The same line opens HELP_HEAD, so the two change
// together.
const char* const USAGE = "Usage: tlac-report [OPTIONS] PROGRAM [DATA...]\n";

namespace {

constexpr std::string_view HELP_HEAD =
    "Usage: tlac-report [OPTIONS] PROGRAM [DATA...]\n"
    "Reports the line coverage of a program traced with tlac, from counts files of the count\n"
    "and hit kits or step traces of the step kit (standard input when no DATA is given).\n"
    "DATA may also name more programs and shared libraries, and folders to search for them\n"
    "and for counts files: each module's counts are matched to its ELF file by build ID.\n"
    "\n";

constexpr std::string_view HELP_TAIL =
    "\n"
    "A summary of the lines run goes to standard output (to standard error when an output\n"
    "does). An output is never an input nor another output. Exit status: 0 done, 1 a\n"
    "malformed command line, 2 bad input, no data, or an output refused or not written.\n";

// Base 0 lets the prefix choose the radix: 0x10 gives 16, 010 gives 8 and 10 gives 10. `value` may
// be written even when the result is false.
bool parse_address(std::string_view text, std::uint64_t& value) {
    if (text.empty())
        return false;
    // strtoull needs a terminated string, which a string_view does not promise.
    const std::string copy(text);
    char* end;
    // strtoull reports overflow only through errno and leaves it alone on success, so an old
    // ERANGE would make a good number fail.
    errno = 0;
    value = std::strtoull(copy.c_str(), &end, 0);
    // Text left over, as in 12z, fails the first test. The minus sign needs its own, since
    // strtoull takes -1 and wraps it to the largest value.
    return *end == '\0' && errno == 0 && copy[0] != '-';
}

// One option: its name, the name of its value (empty for a flag), its line of the help, and
// what it sets: `take` gets the value (empty for a flag) and says what is wrong with it.
struct Declared {
    std::string_view name;
    std::string_view value;
    std::string_view help;
    // A plain function pointer, so the lambdas in the table capture nothing and the table can be
    // constexpr.
    bool (*take)(Options& options, std::string_view value, std::string& problem);
    bool may_be_empty = false; // an empty value is a value
};

// Every option of tlac-report, in the order of the help.
constexpr std::array OPTIONS{
    Declared{"--annotate", "DIR", "one SOURCE.gcov file of counts per source file, in DIR",
             [](Options& o, std::string_view v, std::string&) {
                 o.annotate_folder = std::string(v);
                 return true;
             }},
    Declared{"--lcov", "FILE", "an lcov tracefile, for genhtml (- for standard output)",
             [](Options& o, std::string_view v, std::string&) {
                 o.lcov_file = std::string(v);
                 return true;
             }},
    Declared{"--cobertura", "FILE", "Cobertura XML (- for standard output)",
             [](Options& o, std::string_view v, std::string&) {
                 o.cobertura_file = std::string(v);
                 return true;
             }},
    Declared{"--trace", "", "each step as FILE:LINE: source text, before the summary",
             [](Options& o, std::string_view, std::string&) { return o.trace = true; }},
    Declared{"--load-address", "ADDR", "the load bias of a PIE's step trace (default: worked out)",
             [](Options& o, std::string_view v, std::string& problem) {
                 // Parsed into a local, so that a bad number leaves load_address unset.
                 std::uint64_t address;
                 if (!parse_address(v, address)) {
                     problem =
                         "--load-address wants a number, such as 0x555555554000: " + std::string(v);
                     return false;
                 }
                 o.load_address = address;
                 return true;
             }},
    Declared{"--test-name", "NAME", "the lcov test name (TN:)",
             [](Options& o, std::string_view v, std::string&) {
                 o.test_name = std::string(v);
                 return true;
             },
             true},
    Declared{"--ignore-missing", "", "leave out the counts of modules whose ELF file is not found",
             [](Options& o, std::string_view, std::string&) { return o.ignore_missing = true; }},
    Declared{"--allow-empty", "", "a report of nothing run when the data hold nothing",
             [](Options& o, std::string_view, std::string&) { return o.allow_empty = true; }},
    Declared{"--help", "", "this help",
             [](Options& o, std::string_view, std::string&) { return o.help = true; }},
    Declared{"--version", "", "the version",
             [](Options& o, std::string_view, std::string&) { return o.version = true; }},
};

// The column where the help lines' text starts.
constexpr std::size_t HELP_COLUMN = 24;

// Names match whole, dashes included: an abbreviation such as --anno finds nothing.
const Declared* find_option(std::string_view name) {
    for (const Declared& option : OPTIONS)
        if (option.name == name)
            return &option;
    return nullptr;
}

// What the command line implies, worked out once it is all read.
bool resolve(Options& options, std::vector<std::string>& operands, std::string& problem) {
    if (operands.empty()) {
        problem = "no PROGRAM given";
        return false;
    }
    // The name goes on a single TN: line of the tracefile, which a newline would split.
    if (options.test_name.find('\n') != std::string::npos) {
        problem = "--test-name must be one line";
        return false;
    }
    options.program = operands[0];
    options.data.assign(operands.begin() + 1, operands.end());
    return true;
}

} // namespace

std::string help_text() {
    std::string text(HELP_HEAD);
    for (const Declared& option : OPTIONS) {
        std::string head = "  " + std::string(option.name);
        if (!option.value.empty())
            head.append(" ").append(option.value);
        // Pads to the text column, or by one space where the head reaches it: "  --annotate DIR"
        // is 16 characters and grows to 24, while one of 30 would grow to 31.
        head.resize(std::max(HELP_COLUMN, head.size() + 1), ' ');
        text.append(head).append(option.help).push_back('\n');
    }
    return text.append(HELP_TAIL);
}

std::optional<Options> parse_options(int argc, const char* const* argv, std::string& problem) {
    Options options;
    std::vector<std::string> operands;
    bool only_operands = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // A lone - and an empty argument count as operands, as does everything after --.
        if (only_operands || argument.size() < 2 || argument[0] != '-') {
            operands.emplace_back(argument);
            continue;
        }
        if (argument == "--") {
            only_operands = true;
            continue;
        }
        std::string_view name = argument;
        std::optional<std::string_view> value;
        // Splits at the first equals sign, so --lcov=a=b gives the value a=b.
        if (const auto equals = argument.find('='); equals != std::string_view::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        const Declared* option = find_option(name);
        if (option == nullptr) {
            problem = "unknown option " + std::string(argument);
            return std::nullopt;
        }
        // Tests that a value is present, not that it has text: --trace= is refused too.
        if (option->value.empty() && value) {
            problem = "option " + std::string(name) + " takes no value";
            return std::nullopt;
        }
        // The next argument is taken whatever it looks like, which is how --lcov - names standard
        // output.
        if (!option->value.empty() && !value && i + 1 < argc)
            value = argv[++i];
        if (!option->value.empty() && (!value || (value->empty() && !option->may_be_empty))) {
            problem = "option " + std::string(name) + " needs a value";
            return std::nullopt;
        }
        if (!option->take(options, value.value_or(std::string_view()), problem))
            return std::nullopt;
        // Returns before resolve, so --help needs no PROGRAM, and arguments after it are not
        // looked at.
        if (options.help || options.version)
            return options;
    }
    if (!resolve(options, operands, problem))
        return std::nullopt;
    return options;
}

} // namespace tlac::report
