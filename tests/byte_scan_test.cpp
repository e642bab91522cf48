// Every form of the scans that this target has (portable, SSE2, NEON, and the one the filter
// uses) against a byte-by-byte count.
#include "byte_scan.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>

namespace {

struct ScanForm {
    const char* name;
    std::uint64_t (*line_feed_mask)(const char*);
    unsigned (*leading_blanks16)(const char*);
};

// Test names and failure messages show the form by its name.
void PrintTo(const ScanForm& form, std::ostream* os) {
    *os << form.name;
}

const ScanForm scan_forms[] = {
    {"portable", tlac::line_feed_mask_portable, tlac::leading_blanks16_portable},
#if defined(TLAC_HAVE_SSE2_SCAN)
    {"sse2", tlac::line_feed_mask_sse2, tlac::leading_blanks16_sse2},
#endif
#if defined(TLAC_HAVE_NEON_SCAN)
    {"neon", tlac::line_feed_mask_neon, tlac::leading_blanks16_neon},
#endif
    {"selected", tlac::line_feed_mask, tlac::leading_blanks16},
};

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
void fill_random(char* bytes, std::size_t size, std::mt19937& rng) {
    std::uniform_int_distribution<int> kind(0, 5);
    std::uniform_int_distribution<int> any(0, 255);
    for (std::size_t i = 0; i < size; ++i) {
        switch (kind(rng)) {
        case 0:
            bytes[i] = '\n';
            break;
        case 1:
            bytes[i] = ' ';
            break;
        case 2:
            bytes[i] = '\t';
            break;
        default:
            bytes[i] = static_cast<char>(any(rng));
        }
    }
}

class ByteScan : public testing::TestWithParam<ScanForm> {};

TEST_P(ByteScan, LineFeedMasksMatchAByteByByteScan) {
    const ScanForm& form = GetParam();
    std::mt19937 rng(7);
    // Any alignment: the filter scans from wherever a line starts.
    std::array<char, 64 + 15> buffer{};
    for (int round = 0; round < 20000; ++round) {
        const char* bytes = buffer.data() + round % 16;
        fill_random(buffer.data(), buffer.size(), rng);
        ASSERT_EQ(form.line_feed_mask(bytes), naive_line_feed_mask(bytes)) << round;
    }
    std::array<char, 64> all{};
    all.fill('\n');
    EXPECT_EQ(form.line_feed_mask(all.data()), ~std::uint64_t{0});
    // Neighbours of the line feed and bytes with the high bit set are not line feeds.
    all.fill('\x0b');
    all[5] = '\x8a';
    all[9] = '\x09';
    all[63] = '\x8a';
    EXPECT_EQ(form.line_feed_mask(all.data()), 0u);
    // One line feed in each place: the bit order, across the 8- and 16-byte groups too.
    for (unsigned i = 0; i < 64; ++i) {
        std::array<char, 64> one{};
        one.fill('x');
        one[i] = '\n';
        EXPECT_EQ(form.line_feed_mask(one.data()), std::uint64_t{1} << i) << i;
    }
}

TEST_P(ByteScan, LeadingBlanksMatchAByteByByteCount) {
    const ScanForm& form = GetParam();
    std::mt19937 rng(11);
    std::array<char, 16 + 15> buffer{};
    for (int round = 0; round < 20000; ++round) {
        char* bytes = buffer.data() + round % 16;
        fill_random(buffer.data(), buffer.size(), rng);
        // Long runs of blanks are what the count is for.
        const int run = static_cast<int>(rng() % 18);
        for (int i = 0; i < run && i < 16; ++i) {
            bytes[i] = (rng() & 1) != 0 ? ' ' : '\t';
        }
        ASSERT_EQ(form.leading_blanks16(bytes), naive_leading_blanks16(bytes)) << round;
    }
    // Every count, ended by bytes that are close to a blank but are not one: the blank and the
    // tab with the high bit set, their neighbours, a zero byte, a line feed.
    for (const char end : {'\xa0', '\x89', '\x1f', '!', '\x08', '\x0a', '\0', 'x'}) {
        for (unsigned n = 0; n <= 16; ++n) {
            std::array<char, 16> bytes{};
            for (unsigned i = 0; i < 16; ++i) {
                bytes[i] = i < n ? (i % 3 == 0 ? '\t' : ' ') : end;
            }
            EXPECT_EQ(form.leading_blanks16(bytes.data()), n)
                << n << " blanks, then byte " << static_cast<int>(end);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, ByteScan, testing::ValuesIn(scan_forms),
                         [](const testing::TestParamInfo<ScanForm>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
