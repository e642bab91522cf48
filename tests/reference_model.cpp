#include "reference_model.hpp"

#include <cstddef>

namespace reference {

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t';
}

bool marks_line(char c, const Options& o) {
    if (c == '\0') {
        return false; // the zero byte is never the comment or the ignore character
    }
    return c == o.comment_char || c == o.ignore_char;
}

std::string strip(std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.pop_back();
    }
    return line;
}

bool instruction(const std::string& line, const Options& o) {
    const std::size_t length = line.size();
    if (length < 2) {
        return false;
    }
    std::size_t pos = 0;
    while (blank(line[pos]) && pos + 1 < length) {
        pos++;
    }
    return pos > 0 && !marks_line(line[pos], o);
}

std::vector<std::string> split_lines(std::string_view input) {
    std::vector<std::string> lines;
    std::string current;
    for (char c : input) {
        if (c == '\n') {
            lines.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) {
        lines.push_back(current);
    }
    return lines;
}

bool symbol_byte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '$';
}

bool letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Where the instruction after the labels of a column-1 line starts, if it has one.
std::optional<std::size_t> after_labels(const std::string& line, const Options& o) {
    const std::size_t length = line.size();
    int labels = 0;
    std::size_t pos = 0;
    for (;;) {
        std::size_t j = pos;
        while (j < length && symbol_byte(line[j])) {
            j++;
        }
        if (j > pos && j < length && line[j] == ':') {
            labels++;
            pos = j + 1;
            while (pos < length && blank(line[pos])) {
                pos++;
            }
            continue;
        }
        break;
    }
    if (labels >= 1 && pos < length && !marks_line(line[pos], o)) {
        return pos;
    }
    return std::nullopt;
}

// Where the mnemonic of an instruction line starts (the line's length for a line of blanks),
// or nothing when the line is not an instruction line.
std::optional<std::size_t> mnemonic_start(const std::string& line, const Options& o) {
    if (!line.empty() && blank(line[0])) {
        if (!instruction(line, o)) {
            return std::nullopt;
        }
        std::size_t pos = 0;
        while (pos < line.size() && blank(line[pos])) {
            pos++;
        }
        return pos;
    }
    if (o.labels) {
        return after_labels(line, o);
    }
    return std::nullopt;
}

// The number of lines that the IT instruction at `start` governs, or 0 when there is none.
std::size_t it_block_length(const std::string& line, std::size_t start, const Options& o) {
    const std::size_t length = line.size();
    std::size_t end = start;
    while (end < length && !blank(line[end])) {
        end++;
    }
    const std::string mnemonic = lower(line.substr(start, end - start));
    if (mnemonic.size() < 2 || mnemonic.size() > 5 || mnemonic.compare(0, 2, "it") != 0) {
        return 0;
    }
    for (std::size_t k = 2; k < mnemonic.size(); k++) {
        if (mnemonic[k] != 't' && mnemonic[k] != 'e') {
            return 0;
        }
    }
    std::size_t pos = end;
    if (pos == length) {
        return 0; // no condition
    }
    while (pos < length && blank(line[pos])) {
        pos++;
    }
    std::size_t stop = pos;
    while (stop < length && letter(line[stop])) {
        stop++;
    }
    static const char* const CONDITIONS[] = {"eq", "ne", "cs", "hs", "cc", "lo", "mi", "pl", "vs",
                                             "vc", "hi", "ls", "ge", "lt", "gt", "le", "al"};
    const std::string condition = lower(line.substr(pos, stop - pos));
    bool known = false;
    for (const char* c : CONDITIONS) {
        known = known || condition == c;
    }
    if (!known) {
        return 0;
    }
    const bool ends = stop == length || blank(line[stop]) ||
                      (o.comment_char != '\0' && line[stop] == o.comment_char);
    return ends ? mnemonic.size() - 1 : 0;
}

} // namespace

std::string filter(std::string_view input, const Options& o) {
    const std::string debug_line = " " + o.debug_name + "\n";
    bool debug_first = o.debug_first;
    std::string out;
    if (o.prelude) {
        out += *o.prelude + "\n";
    }
    std::size_t remaining = 0; // lines still governed by an IT instruction
    for (const std::string& raw : split_lines(input)) {
        const std::string line = strip(raw);
        const std::optional<std::size_t> start = mnemonic_start(line, o);
        if (!start) {
            out += line + "\n";
            continue;
        }
        if (debug_first) {
            out += debug_line;
            debug_first = false;
        }
        out += line + "\n";
        bool debug_after = true;
        if (!o.it_blocks) {
            // every instruction line is followed by a debug line
        } else if (*start == line.size()) {
            debug_after = remaining == 0; // blanks only: inside a block it does not count
        } else if (remaining > 0) {
            remaining--;
            debug_after = remaining == 0;
        } else {
            remaining = it_block_length(line, *start, o);
            debug_after = remaining == 0;
        }
        if (debug_after) {
            out += debug_line;
        }
    }
    if (remaining > 0) {
        out += debug_line; // a block cut short by the end of the input
    }
    if (!o.include_part1.empty()) {
        out += o.include_part1 + " ";
    }
    if (o.quote_double) {
        out += "\"";
    }
    if (o.quote_single) {
        out += "'";
    }
    out += o.include_part2;
    if (o.quote_double) {
        out += "\"";
    }
    if (o.quote_single) {
        out += "'";
    }
    out += "\n";
    return out;
}

namespace {

enum class Kind { flag, text, character };

struct Rule {
    char letter;
    Kind kind;
    bool Options::*flag;
    std::string Options::*text;
    char Options::*character;
};

const Rule RULES[] = {
    {'1', Kind::text, nullptr, &Options::include_part1, nullptr},
    {'2', Kind::text, nullptr, &Options::include_part2, nullptr},
    {'c', Kind::character, nullptr, nullptr, &Options::comment_char},
    {'f', Kind::flag, &Options::debug_first, nullptr, nullptr},
    {'i', Kind::character, nullptr, nullptr, &Options::ignore_char},
    {'n', Kind::text, nullptr, &Options::debug_name, nullptr},
    {'q', Kind::flag, &Options::quote_double, nullptr, nullptr},
    {'s', Kind::flag, &Options::quote_single, nullptr, nullptr},
};

const Rule* find_rule(const std::string& arg) {
    if (arg.size() != 2 || arg[0] != '-') {
        return nullptr;
    }
    for (const Rule& rule : RULES) {
        if (rule.letter == arg[1]) {
            return &rule;
        }
    }
    return nullptr; // -h and every other letter
}

} // namespace

std::optional<Options> parse(const std::vector<std::string>& args) {
    Options o;
    for (std::size_t i = 0; i < args.size(); i++) {
        const std::string& arg = args[i];
        if (arg.rfind("--", 0) == 0) {
            const std::string prelude_equals = "--prelude=";
            if (arg == "--labels") {
                o.labels = true;
            } else if (arg == "--it-blocks") {
                o.it_blocks = true;
            } else if (arg == "--help") {
                o.action = Action::long_help;
                return o;
            } else if (arg == "--version") {
                o.action = Action::version;
                return o;
            } else if (arg == "--prelude" && i + 1 < args.size() && args[i + 1].size() <= 79) {
                o.prelude = args[++i];
            } else if (arg.rfind(prelude_equals, 0) == 0 &&
                       arg.size() - prelude_equals.size() <= 79) {
                o.prelude = arg.substr(prelude_equals.size());
            } else {
                return std::nullopt; // unknown, a value missing or too long, or a bare --
            }
            continue;
        }
        const Rule* rule = find_rule(args[i]);
        if (rule == nullptr) {
            return std::nullopt;
        }
        if (rule->kind == Kind::flag) {
            o.*(rule->flag) = true;
            continue;
        }
        if (i + 1 == args.size()) {
            return std::nullopt; // the value is missing
        }
        const std::string& value = args[++i];
        if (rule->kind == Kind::character) {
            o.*(rule->character) = value.empty() ? '\0' : value[0];
        } else if (value.size() > 79) {
            return std::nullopt; // does not fit a text field
        } else {
            o.*(rule->text) = value;
        }
    }
    return o;
}

} // namespace reference
