/*
 * Checks how assembly text is filtered: line ends are reduced to a line feed, a debug line follows
 * each instruction line, and an include line closes the output. The first tests call the two
 * helpers that strip a line and classify it. The later ones send whole texts through filter_text,
 * or call filter_source with readers and writers in memory to see how errors are reported. Tests
 * share only a constant, and each builds the settings it changes.
 */
#include "filter.hpp"
#include "memory_io.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

using namespace std::string_literals;
using tlac::FilterSettings;
using tlac::testing::filter_text;

namespace {

// The line written with the default name. The filter adds the leading blank and the line feed
// itself, so tests that set debug_name spell out their own line.
const std::string DEBUG = " DEBUG_CODE\n";

// Stripping works backwards from the end and stops at the first byte that is neither CR nor LF. So
// "a\nb\r" loses only its CR, and "\r\n\r\n" becomes empty.
TEST(StripLineEnd, RemovesTheWholeRunOfCrAndLfAtTheEndOnly) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"abc\n", "abc"}, {"abc\r\n", "abc"}, {"abc\r\r\n", "abc"},
        {"abc\r", "abc"}, {"a\rb\n", "a\rb"}, {"\r\n\r\n", ""},
        {"", ""},         {"abc", "abc"},     {"a\nb\r", "a\nb"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tlac::strip_line_end(c.in), c.out) << c.in;
    }
}

// An instruction line starts with a blank or a tab, and the first byte after the indent that is
// not blank is neither the comment nor the ignore character. If all bytes are blank, the last one
// is judged instead: two blanks count as an instruction, while a single one does not.
TEST(IsInstructionLine, ClassifiesByIndentAndFirstNonBlankByte) {
    const struct {
        // The text without its line end. Cases with a zero byte need the s suffix, or the string
        // would stop there.
        std::string line;
        bool instruction;
    } cases[] = {
        {"label:", false},
        {" mov r0,r1", true},
        {"\tadd r0,r0,#1", true},
        {"\t@ comment", false},
        {"@ comment", false},
        {" .align 2", false},
        {" \t .word 0", false},
        {"", false},
        {" ", false},
        {"  ", true},
        {"  \t", true},
        {"\t", false},
        {"x", false},
        {" x", true},
        {" ;x", true},
        {"lbl: mov r0,r1", false},
        {"  @", false},
        {" \r", true},    // a CR inside a line is an ordinary byte
        {" \0x"s, true},  // so is a zero byte: it is not blank
        {"\0 x"s, false}, // and not an indent
    };
    for (const auto& c : cases) {
        // The comment character comes before the ignore character. Both are plain chars, so
        // swapping them would still compile.
        EXPECT_EQ(tlac::is_instruction_line(c.line, '@', '.'), c.instruction)
            << '"' << c.line << '"';
    }
}

TEST(IsInstructionLine, HonoursOtherCharactersAndTheirAbsence) {
    EXPECT_FALSE(tlac::is_instruction_line(" ; note", ';', '.'));
    EXPECT_TRUE(tlac::is_instruction_line(" @ note", ';', '.'));
    // An empty -c or -i gives the zero byte, which never matches, not even a zero byte in the line.
    EXPECT_TRUE(tlac::is_instruction_line(" @ note", '\0', '.'));
    // With the ignore character switched off, a directive such as .word counts as an instruction.
    EXPECT_TRUE(tlac::is_instruction_line(" .word", '@', '\0'));
    EXPECT_TRUE(tlac::is_instruction_line(" \0"s, '\0', '\0'));
    // A blank as comment character only matters where the scan ends on a blank: all-blank lines.
    EXPECT_FALSE(tlac::is_instruction_line("  ", ' ', '.'));
    // The scan ends on the tab here, which is not the comment character, so the line counts. In
    // the line above it ends on a blank, which matches.
    EXPECT_TRUE(tlac::is_instruction_line(" \t", ' ', '.'));
    EXPECT_TRUE(tlac::is_instruction_line(" x", ' ', '.'));
}

// Stripping comes before classification. " \r\n" is left with one blank and gets no debug line,
// while "  \r\r\n" is left with two and gets one. A last line without a line feed is given one.
TEST(Filter, WritesADebugLineAfterEachInstructionLine) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"label:\n", "label:\n"},
        {" mov r0,r1\n", " mov r0,r1\n" + DEBUG},
        {"\tadd r0,r0,#1\n", "\tadd r0,r0,#1\n" + DEBUG},
        {"\t@ comment\n", "\t@ comment\n"},
        {" .align 2\n", " .align 2\n"},
        {"\n", "\n"},
        {"  \n", "  \n" + DEBUG},
        {" ;x\n", " ;x\n" + DEBUG},
        {"abc\r\n", "abc\n"},
        {" mov\r\r\r\n", " mov\n" + DEBUG},
        {" a\rb\n", " a\rb\n" + DEBUG},
        {" \r\n", " \n"},             // one blank once the CR is gone
        {"  \r\r\n", "  \n" + DEBUG}, // two blanks
        {" \rx\n", " \rx\n" + DEBUG}, // the CR is the first non-blank byte
        {"\r\r\r\n", "\n"},
        {" mov", " mov\n" + DEBUG},       // no line feed at the end of the input
        {" a\0b\n"s, " a\0b\n"s + DEBUG}, // every byte after a zero byte is kept
        {"\0\0\n"s, "\0\0\n"s},
        {"\x1a\n", "\x1a\n"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // The include line closes every output; by default it is empty.
        EXPECT_EQ(filter_text(c.in), c.out + "\n") << '"' << c.in << '"';
    }
}

// The second text is a single line that starts with a letter, so the mov inside it gets no debug
// line. Its inner CR stays and only the last one is dropped.
TEST(Filter, KeepsLineFeedsAsTheOnlyLineEnd) {
    EXPECT_EQ(filter_text("start:\r\n mov r0,r1\r\n\r\n@ c\n mov r1,r2"),
              "start:\n mov r0,r1\n" + DEBUG + "\n@ c\n mov r1,r2\n" + DEBUG + "\n");
    // A bare CR does not end a line.
    EXPECT_EQ(filter_text("a:\r mov r0,r1\r"), "a:\r mov r0,r1\n\n");
}

// Two instructions give three debug lines: one before the first and one after each.
TEST(Filter, DebugFirstAddsOneLineBeforeTheFirstInstructionOnly) {
    FilterSettings settings;
    settings.debug_first = true;
    EXPECT_EQ(filter_text("start:\n mov r0,r1\n mov r1,r2\n", settings),
              "start:\n" + DEBUG + " mov r0,r1\n" + DEBUG + " mov r1,r2\n" + DEBUG + "\n");
    // Without an instruction line the setting adds nothing, not even at the start of the output.
    EXPECT_EQ(filter_text("@ c\nx:\n", settings), "@ c\nx:\n\n");
    // Two tabs count as an instruction, so this line also triggers the extra one.
    EXPECT_EQ(filter_text("\t\t\n", settings), DEBUG + "\t\t\n" + DEBUG + "\n");
}

TEST(Filter, UsesTheConfiguredCharactersAndName) {
    FilterSettings settings;
    settings.comment_char = ';';
    EXPECT_EQ(filter_text(" ; note\n @ note\n", settings), " ; note\n @ note\n" + DEBUG + "\n");

    // Going back to the defaults keeps the comment character set above out of the next checks.
    settings = {};
    // The name is copied byte for byte, so a percent sign must not act as a format.
    settings.debug_name = "A%sB";
    EXPECT_EQ(filter_text(" nop\n", settings), " nop\n A%sB\n\n");
    // An empty name still gives a debug line, made of the leading blank alone.
    settings.debug_name = "";
    EXPECT_EQ(filter_text(" nop\n", settings), " nop\n \n\n");

    settings = {};
    settings.comment_char = '\0';
    settings.ignore_char = '\0';
    EXPECT_EQ(filter_text(" @x\n .y\n \0\n"s, settings),
              " @x\n" + DEBUG + " .y\n" + DEBUG + " \0\n"s + DEBUG + "\n");
}

TEST(Filter, KeepsLongLinesWhole) {
    // With the blank in front the line is 300 bytes long.
    const std::string letters(299, 'a');
    EXPECT_EQ(filter_text(" " + letters + "\n"), " " + letters + "\n" + DEBUG + "\n");
    // Lengths around the old 254-byte read size gain no empty line.
    for (std::size_t length : {252u, 253u, 254u, 255u, 256u}) {
        // The blank replaces the first letter, so the line keeps exactly the length under test.
        std::string line(length, 'b');
        line[0] = ' ';
        // Each kind of line end adds one to three bytes, so the end falls at a different distance
        // from the 254-byte mark.
        for (const std::string end : {"\n", "\r\n", "\r\r\n"}) {
            EXPECT_EQ(filter_text(line + end), line + "\n" + DEBUG + "\n") << length;
        }
    }
    // 3 << 20 is 3,145,728 bytes. The text holds this line twice, once ended by CR LF and once by
    // the end of the input.
    std::string huge(3 << 20, 'x');
    huge[0] = '\t';
    EXPECT_EQ(filter_text(huge + "\r\n" + huge), huge + "\n" + DEBUG + huge + "\n" + DEBUG + "\n");
}

// The first part is followed by one blank when it is not empty, even if nothing comes after it.
// The quotes go around the second part only, double outside single, and are written even around an
// empty part. Percent signs are copied as they are.
TEST(IncludeLine, IsBuiltFromBothPartsAndTheQuoteFlags) {
    const struct {
        std::string part1, part2;
        bool quote_double, quote_single;
        std::string line;
    } cases[] = {
        {"", "", false, false, ""},
        {".include", "file.asm", true, false, ".include \"file.asm\""},
        {".include", "file.asm", false, true, ".include 'file.asm'"},
        {".include", "file.asm", false, false, ".include file.asm"},
        {"", "file.asm", true, false, "\"file.asm\""},
        {".include", "", false, false, ".include "},
        {"", "", true, false, "\"\""},
        {"", "B", true, true, "\"'B\"'"},
        {"%s", "%d%%", false, false, "%s %d%%"},
    };
    for (const auto& c : cases) {
        FilterSettings settings;
        settings.include_part1 = c.part1;
        settings.include_part2 = c.part2;
        settings.quote_double = c.quote_double;
        settings.quote_single = c.quote_single;
        EXPECT_EQ(filter_text("x:\n", settings), "x:\n" + c.line + "\n") << c.line;
        // Empty input still gets the include line.
        EXPECT_EQ(filter_text("", settings), c.line + "\n") << c.line;
    }
}

// A write error must end the run at once: one write, no second try, and at most two reads before
// the filter returns.
TEST(Filter, StopsAtTheFirstWriteError) {
    tlac::testing::EndlessReader reader;
    tlac::testing::StringWriter writer(1000);
    const tlac::FilterStatus status = tlac::filter_source(reader, writer, {}, {4096, 4096});
    EXPECT_EQ(status.write_error, ENOSPC);
    EXPECT_EQ(status.read_error, 0);
    EXPECT_EQ(writer.writes, 1u);
    EXPECT_LE(reader.reads, 2u);
}

// The whole output would be 18 bytes, and the small input may leave all of it buffered until the
// end. An error from that last flush must still reach the status.
TEST(Filter, ReportsAFailedLastFlush) {
    tlac::testing::StringReader reader(" nop\n");
    tlac::testing::StringWriter writer(3);
    EXPECT_EQ(tlac::filter_source(reader, writer, {}, {}).write_error, ENOSPC);
}

// The input breaks off inside the third line. The part that arrived is handled as a full line,
// with its line feed and debug line, but the include line stays out because the input did not end
// normally.
TEST(Filter, AReadErrorKeepsWhatWasReadAndLeavesOutTheIncludeLine) {
    tlac::testing::StringReader reader("a:\n nop\n mo", 4, EIO);
    tlac::testing::StringWriter writer;
    FilterSettings settings;
    settings.include_part1 = ".include";
    const tlac::FilterStatus status = tlac::filter_source(reader, writer, settings, {4, 4});
    EXPECT_EQ(status.read_error, EIO);
    EXPECT_EQ(status.write_error, 0);
    EXPECT_EQ(writer.text, "a:\n nop\n" + DEBUG + " mo\n" + DEBUG);
}

// The settings must work together: the changed name appears in the extra first line as well as in
// the usual one.
TEST(Filter, DebugFirstNameAndQuotedIncludeTogether) {
    tlac::testing::StringReader reader("l:\n\tnop\n");
    tlac::testing::StringWriter writer;
    FilterSettings settings;
    settings.debug_name = "TRACE";
    settings.include_part1 = ".include";
    settings.include_part2 = "trace.s";
    settings.debug_first = true;
    settings.quote_double = true;
    const auto status = tlac::filter_source(reader, writer, settings, {});
    EXPECT_TRUE(status.ok());
    EXPECT_EQ(writer.text, "l:\n TRACE\n\tnop\n TRACE\n.include \"trace.s\"\n");
}

} // namespace
