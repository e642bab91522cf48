#include "options.hpp"

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace tlac::report {

const char* const USAGE = "Usage: tlac-report [OPTIONS] PROGRAM [DATA...]\n";

const char* const HELP =
    "Usage: tlac-report [OPTIONS] PROGRAM [DATA...]\n"
    "Reports the line coverage of a program traced with tlac, from counts files of the count\n"
    "and hit kits or step traces of the step kit (standard input when no DATA is given).\n"
    "DATA may also name more programs and shared libraries, and folders to search for them\n"
    "and for counts files: each module's counts are matched to its ELF file by build ID.\n"
    "\n"
    "  --annotate DIR        one SOURCE.gcov file of counts per source file, in DIR\n"
    "  --lcov FILE           an lcov tracefile, for genhtml (- for standard output)\n"
    "  --cobertura FILE      Cobertura XML (- for standard output)\n"
    "  --trace               each step as FILE:LINE: source text, before the summary\n"
    "  --load-address ADDR   the load bias of a PIE's step trace (default: worked out)\n"
    "  --test-name NAME      the lcov test name (TN:)\n"
    "  --ignore-missing      leave out the counts of modules whose ELF file is not found\n"
    "  --allow-empty         a report of nothing run when the data hold nothing\n"
    "  --help                this help\n"
    "  --version             the version\n"
    "\n"
    "A summary of the lines run goes to standard output (to standard error when an output\n"
    "does). An output is never an input nor another output. Exit status: 0 done, 1 a\n"
    "malformed command line, 2 bad input, no data, or an output refused or not written.\n";

namespace {

bool parse_address(std::string_view text, std::uint64_t& value) {
    if (text.empty())
        return false;
    const std::string copy(text);
    char* end;
    errno = 0;
    value = std::strtoull(copy.c_str(), &end, 0);
    return *end == '\0' && errno == 0 && copy[0] != '-';
}

} // namespace

std::optional<Options> parse_options(int argc, const char* const* argv, std::string& problem) {
    Options options;
    std::vector<std::string> operands;
    bool only_operands = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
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
        if (const auto equals = argument.find('='); equals != std::string_view::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        const auto take_value = [&]() -> std::optional<std::string> {
            if (value)
                return std::string(*value);
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string(argv[++i]);
        };
        const auto flag = [&](bool& target) {
            if (value)
                return false;
            target = true;
            return true;
        };
        bool good = true;
        if (name == "--help") {
            good = flag(options.help);
        } else if (name == "--version") {
            good = flag(options.version);
        } else if (name == "--trace") {
            good = flag(options.trace);
        } else if (name == "--ignore-missing") {
            good = flag(options.ignore_missing);
        } else if (name == "--allow-empty") {
            good = flag(options.allow_empty);
        } else if (name == "--annotate" || name == "--lcov" || name == "--cobertura" ||
                   name == "--test-name" || name == "--load-address") {
            const std::optional<std::string> text = take_value();
            if (!text || (text->empty() && name != "--test-name")) {
                problem = "option " + std::string(name) + " needs a value";
                return std::nullopt;
            }
            if (name == "--annotate")
                options.annotate_folder = *text;
            else if (name == "--lcov")
                options.lcov_file = *text;
            else if (name == "--cobertura")
                options.cobertura_file = *text;
            else if (name == "--test-name")
                options.test_name = *text;
            else {
                std::uint64_t address;
                if (!parse_address(*text, address)) {
                    problem = "--load-address wants a number, such as 0x555555554000: " + *text;
                    return std::nullopt;
                }
                options.load_address = address;
            }
        } else {
            problem = "unknown option " + std::string(argument);
            return std::nullopt;
        }
        if (!good) {
            problem = "option " + std::string(name) + " takes no value";
            return std::nullopt;
        }
        if (options.help || options.version)
            return options;
    }
    if (operands.empty()) {
        problem = "no PROGRAM given";
        return std::nullopt;
    }
    if (options.test_name.find('\n') != std::string::npos) {
        problem = "--test-name must be one line";
        return std::nullopt;
    }
    options.program = operands[0];
    options.data.assign(operands.begin() + 1, operands.end());
    return options;
}

} // namespace tlac::report
