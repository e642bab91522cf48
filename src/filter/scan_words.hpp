// Words of assembly text as the whole-file scans read them (flow records, free registers): any
// white space is a blank there, unlike in the line rules of the streaming filter.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace tlac::scan {

inline bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

inline std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

inline bool one_of(std::string_view word, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

} // namespace tlac::scan
