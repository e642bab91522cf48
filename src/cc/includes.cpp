#include "includes.hpp"

#include "file_system.hpp"
#include "line_marker_syntax.hpp"

#include <cctype>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tlac_cc {
namespace {

// GNU as stops at a loop of includes only when it runs out of files; this stops well before.
constexpr int deepest = 64;

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r';
}

size_t skip_blanks(std::string_view s, size_t at) {
    while (at < s.size() && blank(s[at]))
        ++at;
    return at;
}

// The FILE of a line that is only `.include "FILE"` (any case, blanks around, a COMMENT after
// it), as written between the quotes; nothing for another line or a name with escapes, which
// the assembler resolves itself.
std::optional<std::string> included_name(std::string_view line, std::string_view comment) {
    size_t at = skip_blanks(line, 0);
    constexpr std::string_view directive = ".include";
    if (line.size() - at < directive.size())
        return std::nullopt;
    for (size_t i = 0; i < directive.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[at + i])) != directive[i])
            return std::nullopt;
    at += directive.size();
    size_t quote = skip_blanks(line, at);
    if (quote == at || quote >= line.size() || line[quote] != '"')
        return std::nullopt;
    size_t end = line.find('"', quote + 1);
    if (end == std::string_view::npos)
        return std::nullopt;
    std::string_view file = line.substr(quote + 1, end - quote - 1);
    if (file.empty() || file.find('\\') != std::string_view::npos)
        return std::nullopt;
    size_t rest = skip_blanks(line, end + 1);
    // After the name: the end of the line or the target's comment (`;` parts a statement from
    // the next on x86-64, and such a line stays the assembler's).
    if (rest < line.size() && !line.substr(rest).starts_with(comment))
        return std::nullopt;
    return std::string(file);
}

std::string resolve(const std::string& file, const std::vector<std::string>& dirs) {
    if (tlac::is_file(file) || file.starts_with('/'))
        return tlac::is_file(file) ? file : std::string();
    for (const auto& dir : dirs) {
        std::string path = dir.empty() || dir.ends_with('/') ? dir + file : dir + "/" + file;
        if (tlac::is_file(path))
            return path;
    }
    return {};
}

void expand(const std::string& text, const std::string& name_text,
            const std::vector<std::string>& dirs, std::string_view comment, int depth,
            Expanded& out) {
    std::string file = name_text; // in as string syntax
    std::uint64_t next = 1;       // the number of the next line
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        size_t stop = end == std::string::npos ? text.size() : end;
        std::string_view line(text.data() + at, stop - at);
        at = end == std::string::npos ? text.size() : end + 1;
        const std::uint64_t number = next++;
        std::uint64_t marked = 0;
        std::string marked_file;
        if (tlac::read_line_marker(line, marked, marked_file)) {
            next = marked;
            file = marked_file;
        }
        auto include = included_name(line, comment);
        std::string path = include && depth < deepest ? resolve(*include, dirs) : std::string();
        auto body = path.empty() ? std::nullopt : tlac::read_file(path);
        if (!body || path.find('\n') != std::string::npos) {
            out.text.append(line);
            out.text += '\n';
            continue;
        }
        out.changed = true;
        const std::string quoted_path = tlac::as_quoted(path);
        out.text += tlac::line_marker(1, quoted_path);
        expand(*body, quoted_path, dirs, comment, depth + 1, out);
        if (!out.text.ends_with('\n'))
            out.text += '\n';
        out.text += tlac::line_marker(number + 1, file);
    }
}

} // namespace

Expanded expand_includes(const std::string& text, const std::string& name,
                         const std::vector<std::string>& dirs, std::string_view comment) {
    Expanded out;
    out.text.reserve(text.size());
    expand(text, tlac::as_quoted(name), dirs, comment, 0, out);
    return out;
}

std::vector<std::string> include_dirs(const std::vector<std::string>& args) {
    std::vector<std::string> dirs;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view a = args[i];
        if (a == "-I" && i + 1 < args.size())
            dirs.push_back(args[++i]);
        else if (a.starts_with("-I") && a.size() > 2)
            dirs.push_back(std::string(a.substr(2)));
    }
    return dirs;
}

} // namespace tlac_cc
