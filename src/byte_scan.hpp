// Scanning many bytes at a time: line feeds over 64 bytes (bit i of the mask is set when byte i
// is a line feed) and blanks at the start of a line over 16. Each has a portable form and, where
// the target has SSE2, a vector form; both are tested against each other.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tlac {

inline constexpr std::size_t LINE_FEED_SPAN = 64;

inline constexpr std::uint64_t HIGH_BITS = 0x8080808080808080u;

// 0x80 in every byte of `word` that equals `byte`, zero in every other: no false positives.
inline std::uint64_t byte_equals(std::uint64_t word, char byte) {
    constexpr std::uint64_t low7 = 0x7f7f7f7f7f7f7f7fu;
    const std::uint64_t x = word ^ (0x0101010101010101u * static_cast<unsigned char>(byte));
    return ~(((x & low7) + low7) | x | low7);
}

// Little-endian load of eight bytes, on any byte order.
inline std::uint64_t load_word(const char* bytes) {
    std::uint64_t x = 0;
    for (unsigned k = 0; k < 8; ++k) {
        x |= std::uint64_t{static_cast<unsigned char>(bytes[k])} << (8 * k);
    }
    return x;
}

// Any target: eight bytes at a time in a 64-bit word.
inline std::uint64_t line_feed_mask_portable(const char* bytes) {
    std::uint64_t mask = 0;
    for (unsigned word = 0; word < 8; ++word) {
        const std::uint64_t x = load_word(bytes + 8 * word);
        // Gather the flag of byte k into bit k; the partial products never overlap.
        const std::uint64_t bits = ((byte_equals(x, '\n') >> 7) * 0x0102040810204080u) >> 56;
        mask |= bits << (8 * word);
    }
    return mask;
}

#if defined(__SSE2__)
inline std::uint64_t line_feed_mask_sse2(const char* bytes) {
    const __m128i lf = _mm_set1_epi8('\n');
    std::uint64_t mask = 0;
    for (unsigned i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i));
        const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
        mask |= static_cast<std::uint64_t>(bits) << (16 * i);
    }
    return mask;
}
#endif

// How many of the 16 bytes at `bytes` are blanks before the first byte that is not (0 to 16).
inline unsigned leading_blanks16_portable(const char* bytes) {
    for (unsigned word = 0; word < 2; ++word) {
        const std::uint64_t x = load_word(bytes + 8 * word);
        const std::uint64_t other = ~(byte_equals(x, ' ') | byte_equals(x, '\t')) & HIGH_BITS;
        if (other != 0) {
            return 8 * word + static_cast<unsigned>(std::countr_zero(other)) / 8;
        }
    }
    return 16;
}

#if defined(__SSE2__)
inline unsigned leading_blanks16_sse2(const char* bytes) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i blank =
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')));
    const auto other = ~static_cast<std::uint32_t>(_mm_movemask_epi8(blank));
    return static_cast<unsigned>(std::countr_zero(other | 0x10000u));
}
#endif

inline unsigned leading_blanks16(const char* bytes) {
#if defined(__SSE2__)
    return leading_blanks16_sse2(bytes);
#else
    return leading_blanks16_portable(bytes);
#endif
}

inline std::uint64_t line_feed_mask(const char* bytes) {
#if defined(__SSE2__)
    return line_feed_mask_sse2(bytes);
#else
    return line_feed_mask_portable(bytes);
#endif
}

} // namespace tlac
