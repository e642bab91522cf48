// Lists of words sorted by length first, then byte by byte, so that most comparisons in a
// search are of lengths: the filter's directives, the mnemonics and prefixes of the arch tier.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace tlac {

// The order of the lists; constexpr, so that a list can be checked sorted where it is made.
constexpr bool shorter(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return a.size() < b.size();
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            return a[i] < b[i];
        }
    }
    return false;
}

// Whether WORD is in LIST, which is sorted by shorter().
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view word) {
    return std::binary_search(list.begin(), list.end(), word, shorter);
}

} // namespace tlac
