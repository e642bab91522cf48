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

} // namespace

std::string filter(std::string_view input, const Options& o) {
    const std::string debug_line = " " + o.debug_name + "\n";
    bool debug_first = o.debug_first;
    std::string out;
    for (const std::string& raw : split_lines(input)) {
        const std::string line = strip(raw);
        const bool is_instruction = instruction(line, o);
        if (debug_first && is_instruction) {
            out += debug_line;
            debug_first = false;
        }
        out += line;
        out += "\n";
        if (is_instruction) {
            out += debug_line;
            debug_first = false;
        }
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
