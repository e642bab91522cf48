// The word-at-a-time and vector scans against a byte-by-byte count.
#include "byte_scan.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>

namespace {

std::uint64_t naive_line_feed_mask(const char* bytes) {
    std::uint64_t mask = 0;
    for (unsigned i = 0; i < 64; ++i) {
        mask |= std::uint64_t{bytes[i] == '\n'} << i;
    }
    return mask;
}

unsigned naive_leading_blanks16(const char* bytes) {
    unsigned n = 0;
    while (n < 16 && (bytes[n] == ' ' || bytes[n] == '\t')) {
        ++n;
    }
    return n;
}

// Every byte value appears, with line feeds and blanks often enough to form every pattern.
std::array<char, 64> random_bytes(std::mt19937& rng) {
    std::array<char, 64> bytes{};
    std::uniform_int_distribution<int> kind(0, 5);
    std::uniform_int_distribution<int> any(0, 255);
    for (char& b : bytes) {
        switch (kind(rng)) {
        case 0:
            b = '\n';
            break;
        case 1:
            b = ' ';
            break;
        case 2:
            b = '\t';
            break;
        default:
            b = static_cast<char>(any(rng));
        }
    }
    return bytes;
}

TEST(ByteScan, LineFeedMasksMatchAByteByByteScan) {
    std::mt19937 rng(7);
    for (int round = 0; round < 20000; ++round) {
        const auto bytes = random_bytes(rng);
        const std::uint64_t expected = naive_line_feed_mask(bytes.data());
        ASSERT_EQ(tlac::line_feed_mask_portable(bytes.data()), expected) << round;
#if defined(__SSE2__)
        ASSERT_EQ(tlac::line_feed_mask_sse2(bytes.data()), expected) << round;
#endif
    }
    std::array<char, 64> all{};
    all.fill('\n');
    EXPECT_EQ(tlac::line_feed_mask_portable(all.data()), ~std::uint64_t{0});
    // Neighbours of the line feed and bytes with the high bit set are not line feeds.
    all.fill('\x0b');
    all[5] = '\x8a';
    all[9] = '\x09';
    EXPECT_EQ(tlac::line_feed_mask_portable(all.data()), 0u);
}

TEST(ByteScan, LeadingBlanksMatchAByteByByteCount) {
    std::mt19937 rng(11);
    for (int round = 0; round < 20000; ++round) {
        auto bytes = random_bytes(rng);
        // Long runs of blanks are what the count is for.
        const int run = static_cast<int>(rng() % 18);
        for (int i = 0; i < run; ++i) {
            bytes[i] = (rng() & 1) != 0 ? ' ' : '\t';
        }
        const unsigned expected = naive_leading_blanks16(bytes.data());
        ASSERT_EQ(tlac::leading_blanks16_portable(bytes.data()), expected) << round;
#if defined(__SSE2__)
        ASSERT_EQ(tlac::leading_blanks16_sse2(bytes.data()), expected) << round;
#endif
    }
}

} // namespace
