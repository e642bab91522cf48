#include "options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Parsed {
    bool ok;
    tlac::Options options;
};

Parsed parse(std::vector<std::string> args) {
    std::vector<const char*> argv{"tlac"};
    for (const auto& a : args) {
        argv.push_back(a.c_str());
    }
    Parsed parsed{false, tlac::default_options()};
    parsed.ok =
        tlac::parse_command_line(static_cast<int>(argv.size()), argv.data(), parsed.options);
    return parsed;
}

TEST(CommandLine, DefaultsWithoutArguments) {
    const Parsed p = parse({});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.options.comment_char, '@');
    EXPECT_EQ(p.options.ignore_char, '.');
    EXPECT_EQ(p.options.debug_name.view(), "DEBUG_CODE");
    EXPECT_EQ(p.options.include_part1.view(), "");
    EXPECT_EQ(p.options.include_part2.view(), "");
    EXPECT_FALSE(p.options.debug_first);
    EXPECT_FALSE(p.options.quote_double);
    EXPECT_FALSE(p.options.quote_single);
}

TEST(CommandLine, SetsEveryOption) {
    const Parsed p = parse(
        {"-1", ".include", "-2", "trace.s", "-c", ";;", "-i", "#", "-n", "T", "-f", "-q", "-s"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.options.include_part1.view(), ".include");
    EXPECT_EQ(p.options.include_part2.view(), "trace.s");
    EXPECT_EQ(p.options.comment_char, ';');
    EXPECT_EQ(p.options.ignore_char, '#');
    EXPECT_EQ(p.options.debug_name.view(), "T");
    EXPECT_TRUE(p.options.debug_first);
    EXPECT_TRUE(p.options.quote_double);
    EXPECT_TRUE(p.options.quote_single);
}

TEST(CommandLine, ValuesAreTakenVerbatimAndLaterOnesWin) {
    Parsed p = parse({"-1", "-2", "-n", "A", "-n", "B", "-f", "-f", "-c", "-x"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.options.include_part1.view(), "-2");
    EXPECT_EQ(p.options.debug_name.view(), "B");
    EXPECT_TRUE(p.options.debug_first);
    EXPECT_EQ(p.options.comment_char, '-');

    p = parse({"-c", "", "-i", "", "-n", "", "-2", "%s"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.options.comment_char, '\0');
    EXPECT_EQ(p.options.ignore_char, '\0');
    EXPECT_EQ(p.options.debug_name.view(), "");
    EXPECT_EQ(p.options.include_part2.view(), "%s");
}

TEST(CommandLine, TextValuesUpTo79BytesFit) {
    const std::string longest(79, 'v');
    const Parsed p = parse({"-1", longest, "-2", longest, "-n", longest});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.options.include_part1.view(), longest);
    EXPECT_EQ(p.options.debug_name.view(), longest);
}

TEST(CommandLine, MalformedArgumentsAskForHelp) {
    const std::string too_long(80, 'v');
    const std::vector<std::vector<std::string>> cases = {
        {"-h"},
        {"-"},
        {"--"},
        {"-ff"},
        {"-fq"},
        {"-hx"},
        {"word"},
        {"/f"},
        {"-F"},
        {"-x"},
        {"-1", "-2", "B"},
        {"-1"},
        {"-f", "-n"},
        {"-c"},
        {"-i"},
        {"-2"},
        {"-n", too_long},
        {"-1", too_long},
        {"-2", too_long},
        {""},
        {"-f", "-h", "-q"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args) {
            shown += "[" + a + "]";
        }
        EXPECT_FALSE(parse(args).ok) << shown;
    }
}

} // namespace
