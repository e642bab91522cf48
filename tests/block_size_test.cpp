// The output must not depend on how the input is cut into reads or the output into writes.
#include "filter.hpp"
#include "memory_io.hpp"
#include "reference_model.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;
using tlac::BufferSizes;
using tlac::FilterSettings;
using tlac::testing::filter_text;

namespace {

// Inputs whose blanks, CR runs and line feeds fall on every offset of a small block.
const std::vector<std::string>& tricky_inputs() {
    static const std::vector<std::string> inputs = {
        "",
        "\n",
        " mov r0,r1\r\nlabel:\r\n\t@ c\r\n  \r\n \r\n\r\r\r\n",
        "   \t  \t   x\n   \t\r\r\r\r\r\ry\n      \r\r\r\r\r\n \r\r\r\r\r\r\r",
        " a\r\r\r\rb\r\r\r\r\n\t\t\t\t\t\t\t\t.x\n\t\t\t\t\t\t\t\t@\n\t\t\t\t\t\t\t\t",
        " \0\0\0\n\0 x\n \t\0\r\0\r\n"s,
        std::string(1000, ' ') + "\n" + std::string(1000, '\t') + "\r\r\n" + std::string(999, ' ') +
            "@\n",
        " " + std::string(5000, 'z') + "\r" + std::string(5000, 'z') + "\r\r\r\n" + "tail",
        "  ",
        " ",
        "\r",
        " \r",
        "  \r",
        " \rx",
    };
    return inputs;
}

std::vector<FilterSettings> settings_variants() {
    std::vector<FilterSettings> variants(6);
    variants[5].debug_name = "TRACE_THIS_STEP_WITH_A_NAME_LONGER_THAN_A_VECTOR_STORE";
    variants[1].debug_first = true;
    variants[2].comment_char = '\r';
    variants[2].debug_first = true;
    variants[3].comment_char = ' ';
    variants[3].ignore_char = '\t';
    variants[3].debug_first = true;
    variants[4].comment_char = '\0';
    variants[4].ignore_char = '\0';
    variants[4].include_part1 = ".include";
    variants[4].include_part2 = "trace.s";
    variants[4].quote_double = true;
    return variants;
}

const std::size_t SMALL_SIZES[] = {1, 2, 3, 4, 5, 7, 8, 13, 64, 255, 256, 257};

TEST(BlockSize, TrickyInputsGiveTheSameOutputAtEverySize) {
    for (const FilterSettings& settings : settings_variants()) {
        for (const std::string& input : tricky_inputs()) {
            const std::string expected = filter_text(input, settings);
            for (std::size_t size : SMALL_SIZES) {
                EXPECT_EQ(filter_text(input, settings, {size, size}), expected)
                    << "block size " << size << " input \"" << input << '"';
                EXPECT_EQ(filter_text(input, settings, {size, 7}), expected) << size;
            }
        }
    }
}

TEST(BlockSize, ShortReadsGiveTheSameOutput) {
    const std::string input = " mov r0,r1\r\n  \r\r\nlabel: x\n\t@c\n \r \n";
    const std::string expected = filter_text(input);
    for (std::size_t chunk : {1u, 2u, 3u, 5u}) {
        EXPECT_EQ(filter_text(input, {}, {}, chunk), expected) << chunk;
    }
}

// Random sources drawn from the bytes that matter, so that every phase of a line meets a
// block boundary many times over.
std::string random_source(std::mt19937& rng, std::size_t size) {
    static const char alphabet[] = {' ',  ' ', '\t', '\r', '\r', '\n',
                                    '\n', '@', '.',  ';',  'x',  '\0'};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1);
    std::string text(size, ' ');
    for (char& c : text) {
        c = alphabet[pick(rng)];
    }
    return text;
}

reference::Options reference_options(const FilterSettings& s) {
    return {s.comment_char,
            s.ignore_char,
            std::string(s.debug_name),
            std::string(s.include_part1),
            std::string(s.include_part2),
            s.debug_first,
            s.quote_double,
            s.quote_single};
}

TEST(BlockSize, RandomInputsGiveTheReferenceOutputAtEverySize) {
    std::mt19937 rng(20010615);
    const auto variants = settings_variants();
    for (int round = 0; round < 300; ++round) {
        const std::string input = random_source(rng, 1 + round * 3);
        const FilterSettings& settings = variants[round % variants.size()];
        const std::string expected = reference::filter(input, reference_options(settings));
        ASSERT_EQ(filter_text(input, settings), expected) << "round " << round;
        for (std::size_t size : {1u, 2u, 3u, 7u, 16u}) {
            ASSERT_EQ(filter_text(input, settings, {size, size + 1}), expected)
                << "round " << round << " size " << size;
        }
    }
}

} // namespace

namespace {

// Output buffers barely larger than what the lines ending in one 64-byte piece may need, with
// long lines among short ones, so that the buffer runs low in the middle of a piece.
TEST(BlockSize, OutputBuffersThatRunLowInsideAPiece) {
    std::string input;
    for (int i = 0; i < 600; ++i) {
        // Up to twice the smallest buffer, so that it can be left anywhere from empty to full.
        input.append(static_cast<std::size_t>(65 + i * 997 % 10000), i % 3 == 0 ? ' ' : 'x');
        input.append("\n");
        for (int k = 0; k < 21; ++k) {
            input.append(k % 7 == 0 ? " x\r\n" : " x\n"); // fifteen bytes out for three in
        }
    }
    const std::string expected = reference::filter(input, {});
    const std::size_t piece_need = 64 * (64 + 1 + std::string(" DEBUG_CODE\n").size());
    for (std::size_t size : {piece_need, piece_need + 1, piece_need + 100, 2 * piece_need}) {
        for (std::size_t block : {std::size_t{4096}, std::size_t{100000}}) {
            EXPECT_EQ(filter_text(input, {}, {block, size}), expected) << size << " " << block;
        }
    }
}

} // namespace
