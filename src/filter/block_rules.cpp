#include "block_rules.hpp"

#include "line_rules.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace tlac {

namespace {

// Mnemonics are compared in lower case, as the assemblers read them in any case.
bool same_lower(std::string_view text, std::string_view lower_word) {
    return text.size() == lower_word.size() &&
           std::equal(text.begin(), text.end(), lower_word.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

bool ends_statement(char byte, char comment_char) {
    return is_blank(byte) || byte == ';' || (byte != '\0' && byte == comment_char);
}

constexpr std::array<std::string_view, 28> X86_PREFIXES = {
    "rep",    "repe",   "repz",   "repne",   "repnz",    "lock",     "data16",
    "data32", "addr16", "addr32", "notrack", "xacquire", "xrelease", "bnd",
    "rex",    "rex64",  "cs",     "ds",      "es",       "fs",       "gs",
    "ss",     "wait",   "fwait",  "{vex}",   "{vex3}",   "{evex}",   "{rex}"};

bool is_rex_form(std::string_view word) {
    // rex.w, rex.wrxb, rex.B, ...: the letters w, r, x and b after "rex.".
    if (word.size() < 5 || !same_lower(word.substr(0, 4), "rex.")) {
        return false;
    }
    return std::all_of(word.begin() + 4, word.end(), [](char c) {
        const char l = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        return l == 'w' || l == 'r' || l == 'x' || l == 'b';
    });
}

} // namespace

std::string_view mnemonic_of(std::string_view text, char comment_char) {
    std::size_t end = 0;
    while (end < text.size() && !ends_statement(text[end], comment_char)) {
        ++end;
    }
    return text.substr(0, end);
}

bool is_prefix_line(std::string_view text, char comment_char) {
    const std::string_view word = mnemonic_of(text, comment_char);
    if (same_lower(word, "movprfx")) {
        return true;
    }
    const bool prefix = is_rex_form(word) ||
                        std::any_of(X86_PREFIXES.begin(), X86_PREFIXES.end(),
                                    [word](std::string_view p) { return same_lower(word, p); });
    if (!prefix) {
        return false;
    }
    // Alone on its line: only blanks, statement separators or a comment after it. `#` and `/`
    // start x86 comments whatever -c says; taking them as the end errs on the safe side.
    for (std::size_t i = word.size(); i < text.size(); ++i) {
        const char c = text[i];
        if (c == '#' || c == '/' || (c != '\0' && c == comment_char)) {
            return true;
        }
        if (!is_blank(c) && c != ';') {
            return false;
        }
    }
    return true;
}

} // namespace tlac
