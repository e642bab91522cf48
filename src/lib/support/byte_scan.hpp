// Scanning many bytes at a time: line feeds over 64 bytes (bit i of the mask is set when byte i
// is a line feed) and blanks at the start of a line over 16. Each has a portable form and, where
// the target has SSE2 or NEON, a vector form; the forms are tested against each other. The vector
// form is the one used unless TLAC_PORTABLE_SCAN is defined.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#define TLAC_HAVE_SSE2_SCAN 1
#include <emmintrin.h>
#endif

// AArch64, and ARMv7 built with NEON. The lane tricks below assume little-endian lanes.
#if defined(__ARM_NEON) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define TLAC_HAVE_NEON_SCAN 1
#include <arm_neon.h>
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

#if defined(TLAC_HAVE_SSE2_SCAN)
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

#if defined(TLAC_HAVE_NEON_SCAN)
// Of each flag byte (all ones or zero) keeps only bit k, k being its place in its group of eight,
// so that adding up a group gives its eight flags as one byte; then adds neighbours in pairs.
// Only 64-bit pairwise adds: ARMv7 has no 128-bit ones.
inline uint8x8_t neon_group_flags(uint8x16_t flags) {
    constexpr std::uint8_t weights_array[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                                1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t weighted = vandq_u8(flags, vld1q_u8(weights_array));
    return vpadd_u8(vget_low_u8(weighted), vget_high_u8(weighted));
}

inline std::uint64_t line_feed_mask_neon(const char* bytes) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes);
    const uint8x16_t lf = vdupq_n_u8('\n');
    // Each step halves the bytes and doubles the flags each one holds: 2, then 4, then 8.
    const uint8x8_t pairs0 = neon_group_flags(vceqq_u8(vld1q_u8(p), lf));
    const uint8x8_t pairs1 = neon_group_flags(vceqq_u8(vld1q_u8(p + 16), lf));
    const uint8x8_t pairs2 = neon_group_flags(vceqq_u8(vld1q_u8(p + 32), lf));
    const uint8x8_t pairs3 = neon_group_flags(vceqq_u8(vld1q_u8(p + 48), lf));
    const uint8x8_t eights = vpadd_u8(vpadd_u8(pairs0, pairs1), vpadd_u8(pairs2, pairs3));
    return vget_lane_u64(vreinterpret_u64_u8(eights), 0);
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

#if defined(TLAC_HAVE_SSE2_SCAN)
inline unsigned leading_blanks16_sse2(const char* bytes) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i blank =
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')));
    const auto other = ~static_cast<std::uint32_t>(_mm_movemask_epi8(blank));
    return static_cast<unsigned>(std::countr_zero(other | 0x10000u));
}
#endif

#if defined(TLAC_HAVE_NEON_SCAN)
inline unsigned leading_blanks16_neon(const char* bytes) {
    const uint8x16_t v = vld1q_u8(reinterpret_cast<const std::uint8_t*>(bytes));
    const uint8x16_t blank = vorrq_u8(vceqq_u8(v, vdupq_n_u8(' ')), vceqq_u8(v, vdupq_n_u8('\t')));
    // Narrowing each 16-bit lane by 4 leaves four bits per byte: a 64-bit mask, byte i at 4 * i.
    const std::uint64_t nibbles =
        vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(blank), 4)), 0);
    // Sixteen blanks leave no bit set: 64 trailing zeros, a count of 16.
    return static_cast<unsigned>(std::countr_zero(~nibbles)) / 4;
}
#endif

inline unsigned leading_blanks16(const char* bytes) {
#if defined(TLAC_PORTABLE_SCAN)
    return leading_blanks16_portable(bytes);
#elif defined(TLAC_HAVE_SSE2_SCAN)
    return leading_blanks16_sse2(bytes);
#elif defined(TLAC_HAVE_NEON_SCAN)
    return leading_blanks16_neon(bytes);
#else
    return leading_blanks16_portable(bytes);
#endif
}

inline std::uint64_t line_feed_mask(const char* bytes) {
#if defined(TLAC_PORTABLE_SCAN)
    return line_feed_mask_portable(bytes);
#elif defined(TLAC_HAVE_SSE2_SCAN)
    return line_feed_mask_sse2(bytes);
#elif defined(TLAC_HAVE_NEON_SCAN)
    return line_feed_mask_neon(bytes);
#else
    return line_feed_mask_portable(bytes);
#endif
}

} // namespace tlac
