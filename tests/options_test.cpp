/*
 * Checks how argument lists become options: what is accepted, what is refused, and what the option
 * fields hold afterwards. parse() puts a program name in front of a list, lets the parser write
 * over the defaults, and hands back its verdict together with the options, so that a test can look
 * at both even after a refusal. Larger tests loop over tables of lists and use shown() to name the
 * failing one. The last tests go further than the parser, to the help text, the architecture table
 * and the settings that the filter gets.
 */
#include "options.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

struct Parsed {
    bool ok;
    tlac::Options options;
};

// Runs the parser on a list written without the program name. The pointers in argv borrow from
// args, so args must stay alive and unchanged until the parser returns.
Parsed parse(std::vector<std::string> args) {
    // argv[0] is the program's name, which the parser must not read as an argument; parse({})
    // therefore passes a count of 1.
    std::vector<const char*> argv{"tlac"};
    for (const auto& a : args) {
        argv.push_back(a.c_str());
    }
    // The defaults go in before the parser runs, and a field whose option is not given is expected
    // to keep them.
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

// Every value here differs from the default checked above, so an option that is accepted but not
// stored fails. The character options keep the first byte of their value: ";;" gives ';'.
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
    // -1 takes the next argument whatever it looks like, so "-2" is its value and not an option.
    // The second -n replaces A with B, a repeated -f stays on rather than toggling, and -c keeps
    // the '-' of "-x".
    Parsed p = parse({"-1", "-2", "-n", "A", "-n", "B", "-f", "-f", "-c", "-x"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.options.include_part1.view(), "-2");
    EXPECT_EQ(p.options.debug_name.view(), "B");
    EXPECT_TRUE(p.options.debug_first);
    EXPECT_EQ(p.options.comment_char, '-');

    // A new parse starts from the defaults again, so the NUL characters below come from the empty
    // values and not from the first list. An empty value counts as a value, unlike a missing one,
    // and %s must stay plain text.
    p = parse({"-c", "", "-i", "", "-n", "", "-2", "%s"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.options.comment_char, '\0');
    EXPECT_EQ(p.options.ignore_char, '\0');
    EXPECT_EQ(p.options.debug_name.view(), "");
    EXPECT_EQ(p.options.include_part2.view(), "%s");
}

TEST(CommandLine, TextValuesUpTo79BytesFit) {
    // The longest value that fits: 79 bytes pass here and 80 are refused in the next test.
    const std::string longest(79, 'v');
    const Parsed p = parse({"-1", longest, "-2", longest, "-n", longest});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.options.include_part1.view(), longest);
    EXPECT_EQ(p.options.debug_name.view(), longest);
}

TEST(CommandLine, MalformedArgumentsAskForHelp) {
    const std::string too_long(80, 'v');
    // Short flags cannot be joined ("-fq"), and case matters ("-F"). In {"-1", "-2", "B"} the -1
    // takes "-2" as its value, which leaves B as a stray word. An -h between good options still
    // refuses the whole list.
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

// The long options.

std::string shown(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& a : args) {
        // The brackets show where an argument ends: {"--labels ", "x"} becomes [--labels ][x], and
        // an empty argument becomes [].
        text += "[" + a + "]";
    }
    return text;
}

TEST(CommandLineLong, AreOffByDefault) {
    const Parsed p = parse({"-f"});
    ASSERT_TRUE(p.ok);
    EXPECT_FALSE(p.options.labels);
    EXPECT_FALSE(p.options.it_blocks);
    // has_prelude is separate from the text because an empty prelude may be given on purpose; here
    // both say that there was none.
    EXPECT_FALSE(p.options.has_prelude);
    EXPECT_EQ(p.options.prelude.view(), "");
    EXPECT_EQ(p.options.action, tlac::Action::run);
}

TEST(CommandLineLong, MixWithShortOptionsInAnyOrder) {
    const Parsed p = parse({"--it-blocks", "-f", "-n", "T", "--labels", "-1", ".include",
                            "--prelude", ".include \"m.s\"", "-q", "--labels", "--it-blocks"});
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.options.labels);
    EXPECT_TRUE(p.options.it_blocks);
    EXPECT_TRUE(p.options.has_prelude);
    EXPECT_EQ(p.options.prelude.view(), ".include \"m.s\"");
    EXPECT_TRUE(p.options.debug_first);
    EXPECT_TRUE(p.options.quote_double);
    EXPECT_EQ(p.options.debug_name.view(), "T");
    EXPECT_EQ(p.options.include_part1.view(), ".include");
    EXPECT_EQ(p.options.action, tlac::Action::run);
}

TEST(CommandLineLong, ThePreludeIsTakenVerbatimAndTheLastOneWins) {
    const std::string longest(79, 'p');
    // Both spellings take the value as it stands. With = the split is at the first one, so
    // --prelude==x=y gives "=x=y"; as a separate argument even "--" is a value. The last one holds
    // across the spellings, even when it is empty.
    const struct {
        std::vector<std::string> args;
        std::string prelude;
    } cases[] = {
        {{"--prelude", "-f"}, "-f"},
        {{"--prelude", "--help"}, "--help"},
        {{"--prelude", "--"}, "--"},
        {{"--prelude", ""}, ""},
        {{"--prelude="}, ""},
        {{"--prelude=-f"}, "-f"},
        {{"--prelude==x=y"}, "=x=y"},
        {{"--prelude=--labels"}, "--labels"},
        {{"--prelude", longest}, longest},
        {{"--prelude=" + longest}, longest},
        {{"--prelude", "a", "--prelude=b"}, "b"},
        {{"--prelude=a", "--prelude", "b"}, "b"},
        {{"--prelude=a", "--prelude="}, ""},
    };
    for (const auto& c : cases) {
        const Parsed p = parse(c.args);
        ASSERT_TRUE(p.ok) << shown(c.args);
        EXPECT_EQ(p.options.action, tlac::Action::run) << shown(c.args);
        EXPECT_TRUE(p.options.has_prelude) << shown(c.args);
        EXPECT_EQ(p.options.prelude.view(), c.prelude) << shown(c.args);
        // A value that looks like an option sets nothing else.
        EXPECT_FALSE(p.options.debug_first) << shown(c.args);
        EXPECT_FALSE(p.options.labels) << shown(c.args);
    }
}

TEST(CommandLineLong, AValueOverItsLimitSaysWhichOptionAndTheLimit) {
    // One byte over each limit: 80 against 79 for the prelude, 4096 against 4095 for the marker
    // name.
    const std::string prelude(80, 'p');
    const std::string markers(4096, 'm');
    const struct {
        std::vector<std::string> args;
        std::string_view refused;
    } cases[] = {
        {{"--prelude", prelude}, "--prelude takes at most 79 bytes"},
        {{"--prelude=" + prelude}, "--prelude takes at most 79 bytes"},
        {{"--line-markers", markers}, "--line-markers takes a name of at most 4095 bytes"},
        {{"--line-markers=" + markers}, "--line-markers takes a name of at most 4095 bytes"},
        // Other refusals, and the short options, give no line.
        {{"--line-markers", ""}, ""},
        {{"--bogus"}, ""},
        {{"-n", prelude}, ""},
        {{"-1", prelude}, ""},
    };
    for (const auto& c : cases) {
        const Parsed p = parse(c.args);
        EXPECT_FALSE(p.ok) << shown(c.args);
        // Compared for lists without a message too, so a refusal that should be silent may not
        // leave text here.
        EXPECT_EQ(p.options.refused, c.refused) << shown(c.args);
    }
}

TEST(CommandLineLong, ShortOptionValuesMayLookLikeLongOptions) {
    // A short option that wants a value uses up the next argument before it can be read as an
    // option. So action stays run, labels stays off, and the "--" that is refused on its own only
    // supplies its first byte to -c.
    const Parsed p = parse({"-1", "--help", "-2", "--version", "-n", "--labels", "-c", "--"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.options.action, tlac::Action::run);
    EXPECT_EQ(p.options.include_part1.view(), "--help");
    EXPECT_EQ(p.options.include_part2.view(), "--version");
    EXPECT_EQ(p.options.debug_name.view(), "--labels");
    EXPECT_FALSE(p.options.labels);
    EXPECT_EQ(p.options.comment_char, '-');
}

TEST(CommandLineLong, HelpAndVersionEndTheReading) {
    // The first of --help and --version decides, and nothing after it is read: a bad -x or a
    // --prelude without its value does no harm there. Arguments in front are still read and must
    // be well formed, so the next test refuses {"-x", "--help"}.
    const struct {
        std::vector<std::string> args;
        tlac::Action action;
    } cases[] = {
        {{"--help"}, tlac::Action::long_help},
        {{"--version"}, tlac::Action::version},
        {{"--help", "-x"}, tlac::Action::long_help},
        {{"--help", "--version"}, tlac::Action::long_help},
        {{"--version", "--help"}, tlac::Action::version},
        {{"--version", "-h"}, tlac::Action::version},
        {{"--help", "--prelude"}, tlac::Action::long_help},
        {{"--version", "-n"}, tlac::Action::version},
        {{"-f", "--help", "--bogus"}, tlac::Action::long_help},
        {{"--labels", "--it-blocks", "--prelude=x", "-q", "--version"}, tlac::Action::version},
        {{"-1", "a", "--help", "--"}, tlac::Action::long_help},
    };
    for (const auto& c : cases) {
        const Parsed p = parse(c.args);
        EXPECT_TRUE(p.ok) << shown(c.args);
        EXPECT_EQ(p.options.action, c.action) << shown(c.args);
    }
}

TEST(CommandLineLong, MalformedLongArgumentsAskForHelp) {
    const std::string too_long(80, 'v');
    // Near misses of the real names: other case, underscores, a missing letter, a trailing space.
    // A flag takes no value, so even "--labels=" is refused. An earlier good --prelude does not
    // make up for a later one that is too long.
    const std::vector<std::vector<std::string>> cases = {
        {"--"},
        {"--label"},
        {"--labels=x"},
        {"--labels="},
        {"--LABELS"},
        {"--Labels"},
        {"--it-blocks=1"},
        {"--it_blocks"},
        {"--itblocks"},
        {"--help=x"},
        {"--help="},
        {"--version=1"},
        {"--HELP"},
        {"--Prelude=x"},
        {"--prelude"},
        {"--labels", "--prelude"},
        {"--prelude", too_long},
        {"--prelude=" + too_long},
        {"--prelude", "ok", "--prelude", too_long},
        {"---labels"},
        {"--=x"},
        {"--bogus"},
        {"--bogus", "--help"},
        {"-x", "--help"},
        {"-h", "--version"},
        {"--labels", "--"},
        {"--labels", "-fq"},
        {"--labels", "word"},
        {"--prelude=x", "-1"},
        {"-labels"},
        {"--labels--it-blocks"},
        {"--labels ", "x"},
    };
    for (const auto& args : cases) {
        const Parsed p = parse(args);
        EXPECT_FALSE(p.ok) << shown(args);
    }
}

} // namespace

namespace {

TEST(CommandLinePlacement, BeforeLeadersAndLineMarkers) {
    const std::string longest(4095, 'n');
    const struct {
        std::vector<std::string> args;
        // These are the flags as typed. --leaders alone leaves before false here, since the
        // implied options are added later by filter_settings().
        bool before, leaders;
        std::optional<std::string> markers;
    } cases[] = {
        {{"--before"}, true, false, std::nullopt},
        {{"--leaders"}, false, true, std::nullopt},
        {{"--line-markers", "t.s"}, false, false, "t.s"},
        {{"--line-markers=t.s"}, false, false, "t.s"},
        {{"--line-markers", "--before"},
         false,
         false,
         "--before"}, // a value, whatever it looks like
        {{"--line-markers", "a\"b\\c\r"}, false, false, "a\"b\\c\r"},
        {{"--line-markers", longest}, false, false, longest},
        {{"--line-markers=" + longest}, false, false, longest},
        {{"--line-markers=a", "--line-markers", "b", "--before"}, true, false, "b"},
        {{"-f", "--leaders", "--labels", "--before"}, true, true, std::nullopt},
    };
    for (const auto& c : cases) {
        const Parsed p = parse(c.args);
        ASSERT_TRUE(p.ok) << shown(c.args);
        EXPECT_EQ(p.options.before, c.before) << shown(c.args);
        EXPECT_EQ(p.options.leaders, c.leaders) << shown(c.args);
        EXPECT_EQ(p.options.line_markers.has_value(), c.markers.has_value()) << shown(c.args);
        // Both are tested before they are read: the check above reports a mismatch but lets the
        // loop go on.
        if (c.markers && p.options.line_markers) {
            EXPECT_EQ(*p.options.line_markers, *c.markers) << shown(c.args);
        }
    }
}

TEST(CommandLinePlacement, MalformedOnesAskForHelp) {
    const std::string too_long(4096, 'n');
    // A newline in the name is refused in either spelling, while the carriage return, quote and
    // backslash of the test above are accepted and kept raw. An empty name is refused too, unlike
    // an empty prelude.
    const std::vector<std::vector<std::string>> cases = {
        {"--line-markers"},
        {"--before", "--line-markers"},
        {"--line-markers", "a\nb"},
        {"--line-markers=a\nb"},
        {"--line-markers", "\n"},
        {"--line-markers", ""}, // as would write a line table that readers call mangled
        {"--line-markers="},
        {"--line-markers", too_long},
        {"--line-markers=" + too_long},
        {"--line-markers", "ok", "--line-markers", too_long},
        {"--before=x"},
        {"--leaders="},
        {"--Before"},
        {"--line-marker", "x"},
        {"--line_markers", "x"},
    };
    for (const auto& args : cases) {
        // Cut to 60 characters, or a failure with the 4096-byte name would flood the message.
        EXPECT_FALSE(parse(args).ok) << shown(args).substr(0, 60);
    }
}

} // namespace

namespace {

// --arch takes the name of an architecture that the kit serves, and only that; the last one
// given holds.
TEST(CommandLineArch, TakesTheNameOfAKnownArchitecture) {
    // Names must match exactly: "x86-64" with a hyphen and "ARM" in capitals are refused with the
    // list of names, and so is an empty value. A missing value is refused without a message.
    const struct {
        std::vector<std::string> args;
        bool ok;
        const char* arch; // nullptr: none
        std::string_view refused;
    } cases[] = {
        {{}, true, nullptr, {}},
        {{"--arch", "arm"}, true, "arm", {}},
        {{"--arch=riscv32"}, true, "riscv32", {}},
        {{"--arch", "x86_64", "--arch", "aarch64"}, true, "aarch64", {}},
        {{"--leaders", "--arch", "armv6m", "-c", "@"}, true, "armv6m", {}},
        {{"--arch", "x86-64"},
         false,
         nullptr,
         "--arch takes x86_64, aarch64, arm, riscv64, armv7m, armv6m or riscv32"},
        {{"--arch="},
         false,
         nullptr,
         "--arch takes x86_64, aarch64, arm, riscv64, armv7m, armv6m or riscv32"},
        {{"--arch", "ARM"},
         false,
         nullptr,
         "--arch takes x86_64, aarch64, arm, riscv64, armv7m, armv6m or riscv32"},
        {{"--arch"}, false, nullptr, {}}, // the value is missing
    };
    for (const auto& c : cases) {
        const Parsed p = parse(c.args);
        EXPECT_EQ(p.ok, c.ok) << shown(c.args);
        EXPECT_EQ(p.options.refused, c.refused) << shown(c.args);
        if (c.ok) {
            // A null on one side only stops the test here, before the pointer is followed below.
            ASSERT_EQ(p.options.architecture != nullptr, c.arch != nullptr) << shown(c.args);
            if (c.arch) {
                EXPECT_EQ(p.options.architecture->name, c.arch) << shown(c.args);
            }
        }
    }
}

// The names that --help and the refusal list are those of the table, every one taken.
TEST(CommandLineArch, ListsEveryArchitectureOfTheTable) {
    const std::string help = tlac::long_options_text();
    // No architecture has this name, so the refusal carries the list of those that exist.
    const Parsed refused = parse({"--arch", "none"});
    for (const tlac::arch::Architecture& architecture : tlac::arch::architectures()) {
        const std::string name(architecture.name);
        EXPECT_NE(help.find(name), std::string::npos) << name;
        EXPECT_NE(refused.options.refused.find(name), std::string_view::npos) << name;
        EXPECT_TRUE(parse({"--arch", name}).ok) << name;
    }
}

// What the filter is given: --leaders brings --before and --labels, resolved once, and --arch
// its architecture.
TEST(CommandLineArch, SettingsResolveTheImplications) {
    const Parsed p = parse({"--leaders", "--arch", "riscv64"});
    ASSERT_TRUE(p.ok);
    EXPECT_FALSE(p.options.before); // as given
    const tlac::FilterSettings s = tlac::filter_settings(p.options, nullptr);
    EXPECT_TRUE(s.before);
    EXPECT_TRUE(s.labels);
    EXPECT_TRUE(s.leaders);
    ASSERT_NE(s.architecture, nullptr);
    EXPECT_EQ(s.architecture->name, "riscv64");
    // The parsed options are a temporary that ends with this statement; the checks below read two
    // flags and a null pointer, which do not refer to it. --before alone must not bring --labels.
    const tlac::FilterSettings plain = tlac::filter_settings(parse({"--before"}).options, nullptr);
    EXPECT_TRUE(plain.before);
    EXPECT_FALSE(plain.labels);
    EXPECT_EQ(plain.architecture, nullptr);
}

} // namespace
