/*
 * Turns the command line into an Options value, and that into the FilterSettings that the filter
 * runs on. A caller starts from default_options(), which supplies the debug name, and lets
 * parse_command_line() write over it one argument at a time. Long options are looked up in one
 * table, from which the help text is built too, so a new table entry changes both. After a refusal
 * the Options may be partly filled, with `refused` giving a reason in some cases. The settings
 * hold views into the Options, which must therefore stay alive and unchanged while they are in
 * use.
 */
#include "options.hpp"

#include "register_liveness.hpp"

#include <algorithm>
#include <optional>
#include <string>

namespace tlac {

// The refusals below name these limits in words.
static_assert(OPTION_TEXT_SIZE == 80 && LINE_MARKERS_NAME_MAX == 4095);

// The size test keeps one byte free for the terminating zero: 79 bytes fit, 80 are refused before
// anything is changed. `value` must not be a view of this same text, since the fill would wipe it
// before the copy.
bool OptionText::assign(std::string_view value) {
    if (value.size() >= OPTION_TEXT_SIZE) {
        return false;
    }
    // Without this, a shorter text would keep the tail of the old one: "DBG" over "DEBUG_CODE"
    // would leave "DBGUG_CODE" in the array.
    bytes.fill('\0');
    std::copy(value.begin(), value.end(), bytes.begin());
    length = value.size();
    return true;
}

// The other defaults are the member initializers of Options. The result of assign() can be ignored
// here because the ten bytes are well under the limit.
Options default_options() {
    Options options;
    options.debug_name.assign("DEBUG_CODE");
    return options;
}

namespace {

// First byte of a -c or -i value; an empty value gives the zero byte, which no line byte matches.
char first_byte(std::string_view value) {
    // Further bytes are dropped without a refusal: "-c ##" gives '#'.
    return value.empty() ? '\0' : value.front();
}

// A long option, declared once: the parser and --help both read it from here.
struct LongOption {
    // Without the leading dashes, since the parser strips them before it compares.
    std::string_view name;
    // The parser goes by this too: when it is not empty, the option consumes the next argument
    // unless "=value" was given.
    std::string_view value; // what --help calls its value; empty when it takes none
    // Must end in a line feed. The loop in long_options_text() advances by the position of the
    // next one plus 1, which wraps to 0 when there is none, and would never end.
    std::string_view help;  // its lines in --help, after the name and value
    // A switch sets its flag; any other option is taken by `take`, with its value if it has
    // one, which returns false for the help screen (with `refused` saying why where a value is
    // over a limit).
    bool Options::*flag = nullptr;
    // Needed wherever `flag` is null or `value` is not empty, because the parser then calls it
    // without a test.
    bool (*take)(Options& options, std::string_view value) = nullptr;
};

// The order here is the order in --help. A name, plus a space and the value's name if there is
// one, may take at most 18 characters, or the padding computed in long_options_text() wraps below
// zero.
constexpr LongOption LONG_OPTIONS[] = {
    {"labels",
     {},
     "Also trace an instruction after labels in column 1 (loop: add ...)\n",
     &Options::labels},
    {"it-blocks",
     {},
     "Keep Thumb-2 IT blocks whole: debug after the block, not inside\n",
     &Options::it_blocks},
    {"prelude", "TEXT", "Write TEXT as the first line of the output\n", nullptr,
     [](Options& o, std::string_view value) {
         // Kept apart from the text because an empty prelude is valid: "--prelude=" asks for an
         // empty first line.
         o.has_prelude = true;
         if (!o.prelude.assign(value)) {
             o.refused = "--prelude takes at most 79 bytes";
             return false;
         }
         return true;
     }},
    {"before", {}, "Debug before each instruction line instead of after it\n", &Options::before},
    {"leaders",
     {},
     "Debug only before the first instruction of each straight-line\n"
     "block (implies --before and --labels)\n",
     &Options::leaders},
    {"guard",
     {},
     "No debug line where code depends on its own layout, nor\n"
     "between 'tlac: off' and 'tlac: on' comments\n",
     &Options::guard},
    {"line-markers", "NAME", "Write line markers, so that as -g gives the lines of file NAME\n",
     nullptr,
     [](Options& o, std::string_view value) {
         // A line feed would end the marker line; the length keeps every marker line short.
         // An empty name is refused too: as writes a line table that readers call mangled.
         if (value.size() > LINE_MARKERS_NAME_MAX) {
             o.refused = "--line-markers takes a name of at most 4095 bytes";
             return false;
         }
         if (value.empty() || value.find('\n') != std::string_view::npos) {
             return false;
         }
         // emplace() copies without a check of its own, so the size test above is what keeps the
         // name inside its array.
         o.line_markers.emplace(value);
         return true;
     }},
    {"referenced-labels",
     {},
     "With --leaders: a local label (.L...) that nothing refers to\n"
     "starts no block\n",
     &Options::referenced_labels},
    {"flags-dead", "NAME",
     "With --leaders, x86-64: debug NAME in place of the debug name\n"
     "where no instruction can read the status flags before they are\n"
     "written again\n",
     nullptr,
     [](Options& o, std::string_view value) {
         // An empty name is refused because an empty flags_dead stands for the option being off,
         // as needs_first_pass() reads it.
         return !value.empty() && o.flags_dead.assign(value);
     }},
    {"psabi-flags",
     {},
     "With --flags-dead: calls, returns and jumps to other files leave\n"
     "the flags dead; with --flow-records: a call to a function of the\n"
     "file that can only return comes back once (compiler output only)\n",
     &Options::psabi_flags},
    {"flow-records",
     {},
     "With --leaders (x86-64, or --arch aarch64, riscv64 or arm): a\n"
     "record of each block's control flow in .debug_tlac_flow, and no\n"
     "debug line where the records give the block's count\n",
     &Options::flow_records},
    {"flow-hits",
     {},
     "--flow-records for the hit kit: no debug line only where the\n"
     "block runs in exactly the runs of a traced one\n",
     nullptr,
     [](Options& o, std::string_view) {
         // Sets both, so that code testing flow_records alone, such as needs_first_pass(), covers
         // this option as well.
         o.flow_records = true;
         o.flow_hits = true;
         return true;
     }},
    {"free-registers",
     {},
     "With --leaders and --arch aarch64 or riscv64: debug NAME_FREE\n"
     "R, S (NAME the debug name) where every path from there writes\n"
     "registers R and S before it reads them\n",
     &Options::free_registers},
    {"psabi-registers",
     {},
     "With --free-registers: calls read their arguments alone, and\n"
     "returns keep what the psABI and gcc -fipa-ra keep (compiler\n"
     "output only)\n",
     &Options::psabi_registers},
    {"arch", "NAME",
     "With --before or --leaders: the rules of one architecture,\n"
     "x86_64, aarch64, arm, riscv64, armv7m, armv6m or riscv32\n",
     nullptr,
     [](Options& o, std::string_view value) {
         o.architecture = arch::architecture_named(value);
         if (o.architecture == nullptr) {
             // The names are written out by hand here and in the help text above; a new
             // architecture has to be added to both.
             o.refused = "--arch takes x86_64, aarch64, arm, riscv64, armv7m, armv6m or riscv32";
             return false;
         }
         return true;
     }},
    {"help",
     {},
     "This help, on standard output\n",
     nullptr,
     [](Options& o, std::string_view) {
         // Any action but run ends the loop in parse_command_line(), so what follows --help is not
         // examined, not even an unknown option.
         o.action = Action::long_help;
         return true;
     }},
    {"version",
     {},
     "Show the version\n",
     nullptr,
     [](Options& o, std::string_view) {
         o.action = Action::version;
         return true;
     }},
};

// The column where --help starts an option's description, after "= ".
constexpr std::size_t HELP_COLUMN = 24;

// Matches whole names, so an abbreviation such as "--label" is not found. The pointer is into the
// constant table and stays valid.
const LongOption* long_option_named(std::string_view name) {
    for (const LongOption& option : LONG_OPTIONS) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

// A long option: "--name" or "--name=value". Returns false for the help screen; `i` moves past a
// value taken from the next argument.
bool parse_long_option(int argc, const char* const* argv, int& i, Options& options) {
    // The caller passes only arguments longer than two bytes that start with "--", so the name
    // begins at offset 2.
    std::string_view name = std::string_view(argv[i]).substr(2);
    std::optional<std::string_view> value;
    // The first '=' splits, so "--prelude=a=b" has the value "a=b". An empty value after '=' still
    // counts as given, and the next argument is then left alone.
    if (const std::size_t equals = name.find('='); equals != std::string_view::npos) {
        value = name.substr(equals + 1);
        name = name.substr(0, equals);
    }
    const LongOption* option = long_option_named(name);
    if (option == nullptr) {
        return false;
    }
    if (option->value.empty()) {
        if (value) {
            return false; // a switch takes no value
        }
        if (option->flag != nullptr) {
            options.*(option->flag) = true;
            return true;
        }
        return option->take(options, {});
    }
    if (!value) {
        if (i + 1 >= argc) {
            return false;
        }
        // Taken whatever it looks like: "--prelude --before" makes "--before" the text. Moving the
        // caller's `i` keeps it from being parsed again as an option.
        value = argv[++i];
    }
    return option->take(options, *value);
}

} // namespace

std::string long_options_text() {
    std::string text = "\n Long options:\n";
    for (const LongOption& option : LONG_OPTIONS) {
        const std::size_t start = text.size();
        text.append("  --").append(option.name);
        if (!option.value.empty()) {
            text.append(" ").append(option.value);
        }
        // Pads to column 22 so that "= " ends at 24. For "labels", "  --labels" is 10 characters
        // and gets 12 blanks.
        text.append(start + HELP_COLUMN - 2 - text.size(), ' ').append("= ");
        // Each further line of the description is indented to its column.
        for (std::string_view rest = option.help; !rest.empty();) {
            const std::size_t end = rest.find('\n') + 1;
            // The sizes are equal on the first line alone, which already stands after "= "; `rest`
            // shrinks with each pass.
            if (rest.size() != option.help.size()) {
                text.append(HELP_COLUMN, ' ');
            }
            text.append(rest.substr(0, end));
            rest.remove_prefix(end);
        }
    }
    return text;
}

// These options have no effect on this choice without --leaders. The psabi options are not tested,
// as they merely refine --flags-dead, --free-registers or --flow-records.
bool needs_first_pass(const Options& options) {
    return options.leaders && (options.referenced_labels || !options.flags_dead.view().empty() ||
                               options.free_registers || options.flow_records);
}

FilterSettings filter_settings(const Options& options,
                               const std::vector<std::uint8_t>* line_facts) {
    return with_implications(
        {.comment_char = options.comment_char,
         .debug_name = options.debug_name.view(),
         .ignore_char = options.ignore_char,
         .include_part1 = options.include_part1.view(),
         .include_part2 = options.include_part2.view(),
         .debug_first = options.debug_first,
         .quote_double = options.quote_double,
         .quote_single = options.quote_single,
         .labels = options.labels,
         .it_blocks = options.it_blocks,
         .prelude = options.has_prelude ? std::optional(options.prelude.view()) : std::nullopt,
         .before = options.before,
         .leaders = options.leaders,
         .guard = options.guard,
         .line_markers = options.line_markers
                             ? std::optional<std::string_view>(*options.line_markers)
                             : std::nullopt,
         .line_facts = line_facts,
         .flags_dead_name = options.flags_dead.view(),
         .architecture = options.architecture});
}

// Later values replace earlier ones: "-n A -n B" leaves B.
bool parse_command_line(int argc, const char* const* argv, Options& options) {
    for (int i = 1; i < argc && options.action == Action::run; ++i) {
        const std::string_view arg = argv[i];
        // A bare "--" fails this test, reaches the short options as the letter '-', and is refused
        // there.
        if (arg.size() > 2 && arg.starts_with("--")) {
            if (!parse_long_option(argc, argv, i, options)) {
                return false;
            }
            continue;
        }
        // Short options cannot be joined to each other or to a value: "-fq" and "-nNAME" are
        // refused, as is any argument without a dash.
        if (arg.size() != 2 || arg[0] != '-') {
            return false;
        }
        const char letter = arg[1];
        switch (letter) {
        case 'f':
            options.debug_first = true;
            continue;
        case 'q':
            options.quote_double = true;
            continue;
        case 's':
            options.quote_single = true;
            continue;
        case '1':
        case '2':
        case 'c':
        case 'i':
        case 'n':
            // Leaves just the switch, to fetch a value below; the `continue` of the plain switches
            // goes straight to the next argument.
            break;
        default:
            return false;
        }
        if (i + 1 >= argc) {
            return false;
        }
        const std::string_view value = argv[++i];
        // Stays true for -c and -i, which have no length limit.
        bool fits = true;
        switch (letter) {
        case '1':
            fits = options.include_part1.assign(value);
            break;
        case '2':
            fits = options.include_part2.assign(value);
            break;
        case 'n':
            fits = options.debug_name.assign(value);
            break;
        case 'c':
            options.comment_char = first_byte(value);
            break;
        case 'i':
            options.ignore_char = first_byte(value);
            break;
        }
        if (!fits) {
            return false;
        }
    }
    // The free registers are an architecture's: without one that has a kit for them, none.
    if (options.free_registers && options.action == Action::run &&
        !(options.architecture && register_arch_named(options.architecture->name))) {
        // Tested after the loop, so that --arch may come before or after --free-registers. With
        // --help or --version the test is skipped.
        options.refused = "--free-registers needs --arch aarch64 or --arch riscv64";
        return false;
    }
    return true;
}

} // namespace tlac
