/*
 * Builds and parses `# NUMBER "FILE"` markers. The parsing lies in read_cpp_line_marker;
 * read_line_marker calls it and refuses the number 0 on top. The name stays escaped both ways, so
 * one that was read can go straight into line_marker.
 */
#include "line_marker_syntax.hpp"

#include <cctype>
#include <utility>

namespace tlac {

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r';
}

std::size_t skip_blanks(std::string_view s, std::size_t at) {
    while (at < s.size() && blank(s[at]))
        ++at;
    return at;
}

} // namespace

std::string as_quoted(std::string_view name) {
    std::string out;
    for (const char c : name) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

std::string as_unquoted(std::string_view quoted) {
    std::string out;
    for (std::size_t at = 0; at < quoted.size(); ++at) {
        // The byte after a backslash is taken as it is; a backslash at the very end has nothing to
        // escape and is kept.
        if (quoted[at] == '\\' && at + 1 < quoted.size())
            ++at;
        out += quoted[at];
    }
    return out;
}

std::string line_marker(std::uint64_t number, std::string_view quoted_file) {
    std::string out = "# " + std::to_string(number) + " \"";
    out.append(quoted_file).append("\"\n");
    return out;
}

bool read_line_marker(std::string_view line, std::uint64_t& number, std::string& quoted_file) {
    std::uint64_t n = 0;
    std::string file;
    if (!read_cpp_line_marker(line, n, file) || n == 0)
        return false;
    number = n;
    quoted_file = std::move(file);
    return true;
}

bool read_cpp_line_marker(std::string_view line, std::uint64_t& number, std::string& quoted_file) {
    if (line.size() < 4 || line[0] != '#' || !blank(line[1]))
        return false;
    std::size_t at = skip_blanks(line, 1);
    const std::size_t digits = at;
    std::uint64_t n = 0;
    // Below 2^60, n * 10 + 9 still fits 64 bits. Digits left over then stand where a blank must
    // follow, which refuses the line.
    while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])) &&
           n < std::uint64_t{1} << 60)
        n = n * 10 + static_cast<std::uint64_t>(line[at++] - '0');
    const std::size_t quote = skip_blanks(line, at);
    if (at == digits || quote == at || quote >= line.size() || line[quote] != '"')
        return false;
    std::size_t end = quote + 1;
    // An escape is passed as two bytes, so `\"` does not end the name; a lone last backslash takes
    // `end` beyond the line, refused below.
    while (end < line.size() && line[end] != '"')
        end += line[end] == '\\' ? 2 : 1;
    if (end >= line.size())
        return false;
    number = n;
    quoted_file = std::string(line.substr(quote + 1, end - quote - 1));
    return true;
}

} // namespace tlac
