/*
 * Tracks the source file and number of each input line and writes them as line markers. next_line
 * must run once per input line, before the write functions, because it advances the number and
 * takes over the position that an input marker gives. File names are held in escaped form:
 * as_string_text makes that form from a raw name, while a name from an input marker is copied as
 * written, so writing a marker never escapes again.
 */
#include "line_markers.hpp"

#include "line_rules.hpp"

#include <charconv>
#include <new>

namespace tlac {

bool as_string_text(std::string_view name, ByteString& text) {
    text.clear();
    if (name.size() > SIZE_MAX / 4 || !text.reserve_more(4 * name.size())) {
        return false; // room for the longest form, every byte as \ooo
    }
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            const char escaped[] = {'\\', c};
            text.put({escaped, 2});
        } else if (byte < 0x20 || byte >= 0x7f) {
            // Two bits, then three and three, cover the whole byte: 0xE9 becomes \351. The fixed
            // width keeps a digit that follows in the name from being read as part of the escape.
            const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                                  static_cast<char>('0' + ((byte >> 3) & 7)),
                                  static_cast<char>('0' + (byte & 7))};
            text.put({octal, 4});
        } else {
            text.put({&c, 1});
        }
    }
    return true;
}

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

std::size_t skip_blanks(std::string_view line, std::size_t pos) {
    while (pos < line.size() && is_blank(line[pos])) {
        ++pos;
    }
    return pos;
}

std::size_t skip_digits(std::string_view line, std::size_t pos) {
    while (pos < line.size() && is_digit(line[pos])) {
        ++pos;
    }
    return pos;
}

} // namespace

std::optional<InputMarker> parse_input_marker(std::string_view line) {
    if (line.size() < 2 || line[0] != '#' || !is_blank(line[1])) {
        return std::nullopt;
    }
    const std::size_t digits = skip_blanks(line, 1);
    const std::size_t digits_end = skip_digits(line, digits);
    std::uint64_t number = 0;
    const auto parsed = std::from_chars(line.data() + digits, line.data() + digits_end, number);
    if (digits_end == digits || parsed.ec != std::errc{} || number == 0) {
        return std::nullopt; // a number too large to follow is no marker of ours either
    }
    std::size_t pos = skip_blanks(line, digits_end);
    if (pos == digits_end || pos == line.size() || line[pos] != '"') {
        return std::nullopt;
    }
    const std::size_t file = ++pos;
    while (pos < line.size() && line[pos] != '"') {
        // A backslash takes the next byte with it, so \" does not close the name. When the
        // backslash is the last byte, pos ends one past the size, hence the >= below.
        pos += line[pos] == '\\' ? 2 : 1;
    }
    if (pos >= line.size()) {
        return std::nullopt; // the string never closes
    }
    const std::string_view name = line.substr(file, pos - file);
    ++pos;
    // cpp's flags: each a blank-separated number.
    while (pos < line.size()) {
        const std::size_t flag = skip_blanks(line, pos);
        if (flag == line.size()) {
            break;
        }
        const std::size_t flag_end = skip_digits(line, flag);
        // The first test catches a flag with no blank before it, the second a flag that does not
        // start with a digit.
        if (flag == pos || flag_end == flag) {
            return std::nullopt;
        }
        pos = flag_end;
    }
    return InputMarker{number, name};
}

bool LinePosition::next_line(std::string_view line) {
    current_ = next_++;
    if (line.empty() || line[0] != '#') {
        return true;
    }
    if (const auto marker = parse_input_marker(line)) {
        if (!file_.assign(marker->file)) {
            return false;
        }
        // Only the following line is renumbered: after `# 40 "b.s"` the next call makes current_
        // 40.
        next_ = marker->line;
    }
    return true;
}

bool renumbers_next_line(std::string_view line) {
    std::size_t start = skip_blanks(line, 0);
    std::size_t end = start;
    while (end < line.size() && !is_blank(line[end])) {
        ++end;
    }
    std::string_view word = line.substr(start, end - start);
    if (word.empty() || word[0] != '.') {
        return false;
    }
    char lower[8] = {};
    // The longest word compared below has seven bytes, so a longer word than the array cannot
    // match and must not be copied into it.
    if (word.size() > sizeof lower) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    word = std::string_view(lower, word.size());
    return word == ".endr" || word == ".endm" || word == ".endif" || word == ".else" ||
           word == ".elseif";
}

void LinePosition::write_marker(OutputBuffer& output) const {
    write(output, current_);
}

void LinePosition::write_next_marker(OutputBuffer& output) const {
    write(output, next_);
}

void LinePosition::write(OutputBuffer& output, std::uint64_t number) const {
    if (number == 0) {
        return;
    }
    // A 64-bit number has at most 20 decimal digits, so to_chars cannot run out of room and its
    // error code is not needed.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    output.put("# ");
    output.put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    output.put(" \"");
    output.put(file_);
    output.put("\"\n");
}

} // namespace tlac
