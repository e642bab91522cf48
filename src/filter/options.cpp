#include "options.hpp"

#include <algorithm>
#include <optional>

namespace tlac {

// The refusals below name these limits in words.
static_assert(OPTION_TEXT_SIZE == 80 && LINE_MARKERS_NAME_MAX == 4095);

bool OptionText::assign(std::string_view value) {
    if (value.size() >= OPTION_TEXT_SIZE) {
        return false;
    }
    bytes.fill('\0');
    std::copy(value.begin(), value.end(), bytes.begin());
    length = value.size();
    return true;
}

Options default_options() {
    Options options;
    options.debug_name.assign("DEBUG_CODE");
    return options;
}

namespace {

// First byte of a -c or -i value; an empty value gives the zero byte, which no line byte matches.
char first_byte(std::string_view value) {
    return value.empty() ? '\0' : value.front();
}

// A long option: "--name" or "--name=value". Returns false for the help screen; `i` moves past a
// value taken from the next argument.
bool parse_long_option(int argc, const char* const* argv, int& i, Options& options) {
    std::string_view name = std::string_view(argv[i]).substr(2);
    std::optional<std::string_view> value;
    if (const std::size_t equals = name.find('='); equals != std::string_view::npos) {
        value = name.substr(equals + 1);
        name = name.substr(0, equals);
    }
    if (name == "flags-dead") {
        if (!value) {
            if (i + 1 >= argc) {
                return false;
            }
            value = argv[++i];
        }
        return !value->empty() && options.flags_dead.assign(*value);
    }
    if (name == "prelude" || name == "line-markers") {
        if (!value) {
            if (i + 1 >= argc) {
                return false;
            }
            value = argv[++i];
        }
        if (name == "prelude") {
            options.has_prelude = true;
            if (!options.prelude.assign(*value)) {
                options.refused = "--prelude takes at most 79 bytes";
                return false;
            }
            return true;
        }
        // A line feed would end the marker line; the length keeps every marker line short. An
        // empty name is refused too: as writes a line table that readers call mangled.
        if (value->size() > LINE_MARKERS_NAME_MAX) {
            options.refused = "--line-markers takes a name of at most 4095 bytes";
            return false;
        }
        if (value->empty() || value->find('\n') != std::string_view::npos) {
            return false;
        }
        options.line_markers.emplace(*value);
        return true;
    }
    if (value) {
        return false; // the other long options take no value
    }
    if (name == "labels") {
        options.labels = true;
    } else if (name == "it-blocks") {
        options.it_blocks = true;
    } else if (name == "before") {
        options.before = true;
    } else if (name == "leaders") {
        options.leaders = true;
    } else if (name == "guard") {
        options.guard = true;
    } else if (name == "referenced-labels") {
        options.referenced_labels = true;
    } else if (name == "psabi-flags") {
        options.psabi_flags = true;
    } else if (name == "flow-records") {
        options.flow_records = true;
    } else if (name == "flow-hits") {
        options.flow_records = true;
        options.flow_hits = true;
    } else if (name == "help") {
        options.action = Action::long_help;
    } else if (name == "version") {
        options.action = Action::version;
    } else {
        return false;
    }
    return true;
}

} // namespace

bool parse_command_line(int argc, const char* const* argv, Options& options) {
    for (int i = 1; i < argc && options.action == Action::run; ++i) {
        const std::string_view arg = argv[i];
        if (arg.size() > 2 && arg.starts_with("--")) {
            if (!parse_long_option(argc, argv, i, options)) {
                return false;
            }
            continue;
        }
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
            break;
        default:
            return false;
        }
        if (i + 1 >= argc) {
            return false;
        }
        const std::string_view value = argv[++i];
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
    return true;
}

} // namespace tlac
