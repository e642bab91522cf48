// The assembler-aware rules: instructions after column-1 labels, Thumb-2 IT blocks kept whole,
// and the prelude. Every case runs at the default sizes and again with small read blocks, write
// buffers and reads, so that a label, a mnemonic or a condition is cut at every offset.
#include "filter.hpp"
#include "memory_io.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

using namespace std::string_literals;
using tlac::BufferSizes;
using tlac::FilterSettings;
using tlac::testing::filter_text;

namespace {

const std::string D = " DEBUG_CODE\n";

const BufferSizes SMALL_SIZES[] = {{1, 1}, {2, 3}, {3, 2}, {7, 64}, {64, 7}, {13, 1}};

void expect_output(const std::string& input, const FilterSettings& settings,
                   const std::string& expected) {
    SCOPED_TRACE("input " + ::testing::PrintToString(input));
    EXPECT_EQ(filter_text(input, settings), expected);
    for (const BufferSizes sizes : SMALL_SIZES) {
        EXPECT_EQ(filter_text(input, settings, sizes), expected)
            << "read block " << sizes.read_block << ", write buffer " << sizes.write_buffer;
    }
    for (const std::size_t chunk : {1u, 3u}) {
        EXPECT_EQ(filter_text(input, settings, {}, chunk), expected) << "reads of " << chunk;
    }
}

// For outputs of several MiB: where the two first differ, instead of both in full.
std::string difference(const std::string& got, const std::string& want) {
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) {
        ++at;
    }
    if (at == got.size() && at == want.size()) {
        return "";
    }
    return "differs at byte " + std::to_string(at) + " of " + std::to_string(want.size()) +
           ": got " + ::testing::PrintToString(got.substr(at, 40)) + ", want " +
           ::testing::PrintToString(want.substr(at, 40));
}

FilterSettings with_labels() {
    FilterSettings s;
    s.labels = true;
    return s;
}

FilterSettings with_it_blocks() {
    FilterSettings s;
    s.it_blocks = true;
    return s;
}

// --labels

TEST(AssemblerLabels, TracesAnInstructionAfterColumnOneLabels) {
    const struct {
        std::string line;
        bool traced;
    } cases[] = {
        {"loop:\tsubs r1, r1, #1", true},
        {"1: add x0, x0, #1", true},
        {".Lx: b .Lx", true},
        {"a: b: mov r0, r1", true},
        {"a:b", true},
        {"$a_.9Z: nop", true},
        {"a:\t \tb", true},
        {"x: ;y", true},     // ';' is not the comment character
        {"a::b", true},      // the second ':' starts the instruction
        {"a:\rb", true},     // a CR inside a line is not blank
        {"a: \0"s, true},    // nor is a zero byte, and it marks nothing
        {"a: -x", true},     // anything but the two marks
        {"loop:", false},    // labels alone
        {"loop:   ", false}, // and blanks after them
        {"a: b:", false},
        {"a: b: \t", false},
        {"lbl: @ note", false},
        {"lbl: .word 1", false},
        {"a: b: .word 1", false},
        {"lbl", false},
        {":x", false},
        {"lbl :x", false}, // the symbol must be followed directly by ':'
        {"a-b: nop", false},
        {"\xc3\xa9: nop", false}, // symbols are ASCII
        {"@ a: nop", false},
        {"", false},
        {"x", false},
        // Indented lines follow the classic rule, labels or not.
        {" a: nop", true},
        {"\tloop:", true},
        {" lbl: @ note", true},
        {"\t@ a: nop", false},
        {" .L1: nop", false},
    };
    for (const auto& c : cases) {
        const std::string plain = c.line + "\n";
        expect_output(plain, with_labels(), plain + (c.traced ? D : "") + "\n");
        // Without --labels a column-1 line is never traced.
        const bool indented = c.line[0] == ' ' || c.line[0] == '\t';
        expect_output(plain, {}, plain + (c.traced && indented ? D : "") + "\n");
    }
}

TEST(AssemblerLabels, HonoursOtherCommentAndIgnoreCharacters) {
    const struct {
        char comment_char, ignore_char;
        std::string line;
        bool traced;
    } cases[] = {
        {';', '.', "x: ;y", false},        {';', '.', "lbl: @ note", true},
        {'\0', '.', "lbl: @ note", true}, // an empty -c: no comment lines at all
        {'@', '\0', "lbl: .word 1", true}, {'\0', '\0', "lbl: \0"s, true},
        {'#', '.', "a: #1", false},        {'x', '.', "a: x", false},
        {'a', '.', "a: b", true}, // the marks count only where the instruction would start
    };
    for (const auto& c : cases) {
        FilterSettings settings = with_labels();
        settings.comment_char = c.comment_char;
        settings.ignore_char = c.ignore_char;
        const std::string plain = c.line + "\n";
        expect_output(plain, settings, plain + (c.traced ? D : "") + "\n");
    }
}

TEST(AssemblerLabels, DebugFirstGoesBeforeTheWholeLabelLine) {
    FilterSettings settings = with_labels();
    settings.debug_first = true;
    expect_output("start:\n@ c\nloop: mov r0, r1\n mov r1, r2\nb: c: nop\n", settings,
                  "start:\n@ c\n" + D + "loop: mov r0, r1\n" + D + " mov r1, r2\n" + D +
                      "b: c: nop\n" + D + "\n");
    // Label lines that turn out untraced pass through whole while the debug line waits.
    expect_output("a: b: @ c\nx: .word 1\ny:\n\tnop\n", settings,
                  "a: b: @ c\nx: .word 1\ny:\n" + D + "\tnop\n" + D + "\n");
    expect_output("a: b:", settings, "a: b:\n\n");
}

TEST(AssemblerLabels, StripsCrLfAndClassifiesTheStrippedLine) {
    expect_output("loop: nop\r\nloop:\r\nloop: \r\r\n1: b 1b\r\n", with_labels(),
                  "loop: nop\n" + D + "loop:\nloop: \n1: b 1b\n" + D + "\n");
    // A CR that does not end the line is an instruction byte.
    expect_output("a:\r\r b\r\n", with_labels(), "a:\r\r b\n" + D + "\n");
}

TEST(AssemblerLabels, KeepsLinesOfSeveralMebibytesWhole) {
    const std::string label(3 << 20, 'L');
    const std::string blanks(3 << 20, ' ');
    FilterSettings first = with_labels();
    first.debug_first = true;
    const struct {
        std::string input, expected;
        const FilterSettings settings;
    } cases[] = {
        {label + ": nop\n", label + ": nop\n" + D + "\n", with_labels()},
        {label + ":" + blanks + "nop\r\n", label + ":" + blanks + "nop\n" + D + "\n",
         with_labels()},
        {"a:" + blanks + "@\n", "a:" + blanks + "@\n\n", with_labels()},
        {label + ":" + blanks, label + ":" + blanks + "\n\n", with_labels()},
        // With -f the start of the line is held until the line shows whether it is traced.
        {label + ": nop\n", D + label + ": nop\n" + D + "\n", first},
        {label + ": .word 1\n" + label + ":\n", label + ": .word 1\n" + label + ":\n\n", first},
        {"a: b:" + blanks + "x\n", D + "a: b:" + blanks + "x\n" + D + "\n", first},
    };
    for (const auto& c : cases) {
        for (const BufferSizes sizes :
             {BufferSizes{}, BufferSizes{7, 64}, BufferSizes{4096, 4096}}) {
            EXPECT_EQ(difference(filter_text(c.input, c.settings, sizes), c.expected), "")
                << "input of " << c.input.size() << " bytes, read block " << sizes.read_block;
        }
    }
}

// --it-blocks

TEST(AssemblerItBlocks, RecognisesTheItInstructionAndItsCondition) {
    const struct {
        std::string line;
        std::size_t governed; // 0: not an IT instruction
    } cases[] = {
        {"\tit eq", 1},
        {"\tite ne", 2},
        {"\titt cs", 2},
        {"\tittt hs", 3},
        {"\titte cc", 3},
        {"\titet lo", 3},
        {"\titee mi", 3},
        {"\titttt pl", 4},
        {"\titeee vs", 4},
        {"\titete vc", 4},
        {" it hi", 1},
        {"\tit ls", 1},
        {"\tit ge", 1},
        {"\tit lt", 1},
        {"\tit gt", 1},
        {"\tit le", 1},
        {"\tit al", 1},
        {"\tITE EQ", 2},
        {"\tItE nE", 2},
        {"\tit\teq", 1},
        {" \t it \t eq \t", 1},
        {"\tit eq @ the condition ends at the comment character", 1},
        {"\tit eq@", 1},
        {"\tite eq\t\t@ x", 2},
        {"\tit eq, x", 0}, // the condition must end at a blank, the comment or the line's end
        {"\tit eq;", 0},
        {"\tit eq.", 0},
        {"\tit eqx", 0}, // the run of letters is "eqx"
        {"\tit eq1", 0},
        {"\tit nv", 0},
        {"\tit xx", 0},
        {"\tit e", 0},
        {"\tit", 0}, // no condition
        {"\tit ", 0},
        {"\tit @eq", 0},
        {"\tit #eq", 0},
        {"\tittttt eq", 0}, // at most three more letters
        {"\titx eq", 0},
        {"\titeq", 0},
        {"\tit,eq", 0},
        {"\tti eq", 0},
        {"\ti eq", 0},
        {"\tbit eq", 0},
        {"\tit\req", 0}, // a CR is not blank
        {"\tit eq\rx", 0},
        {"\tit eq\0"s, 0}, // a zero byte after the condition is not the comment character
        {"\tit \0eq"s, 0},
    };
    for (const auto& c : cases) {
        // The IT line and five more: the debug line comes after the last governed one.
        std::string input = c.line + "\n";
        std::string expected = c.line + "\n" + (c.governed == 0 ? D : "");
        for (std::size_t k = 1; k <= 5; ++k) {
            const std::string line = "\tmov r" + std::to_string(k) + ", r0\n";
            input += line;
            expected += line + (k >= c.governed ? D : "");
        }
        expect_output(input, with_it_blocks(), expected + "\n");
    }
}

TEST(AssemblerItBlocks, KeepsTheBlockWholeAcrossLinesThatDoNotCount) {
    const struct {
        std::string input, expected;
    } cases[] = {
        {"\tite eq\n\tmoveq r0, #1\n\tmovne r0, #2\n\tbx lr\n",
         "\tite eq\n\tmoveq r0, #1\n\tmovne r0, #2\n" + D + "\tbx lr\n" + D},
        // Comments, directives, empty lines and column-1 labels pass through.
        {"\tite eq\n\t@ c\n\n.L1:\nx: mov r0, r1\n\t.align 2\n\tmoveq r0, #1\n@\n\tmovne r0, #2\n",
         "\tite eq\n\t@ c\n\n.L1:\nx: mov r0, r1\n\t.align 2\n\tmoveq r0, #1\n@\n\tmovne r0, #2\n" +
             D},
        // Lines of blanks inside a block neither count nor get a debug line; outside, they do.
        {"  \n\tit eq\n  \n\t\t\n \n\tmoveq r0, #1\n  \n",
         "  \n" + D + "\tit eq\n  \n\t\t\n \n\tmoveq r0, #1\n" + D + "  \n" + D},
        // A governed line is never a new IT, whatever its mnemonic.
        {"\tit eq\n\tit ne\n\tnop\n", "\tit eq\n\tit ne\n" + D + "\tnop\n" + D},
        {"\titt eq\n\tite ne\n\tittt gt\n\tnop\n",
         "\titt eq\n\tite ne\n\tittt gt\n" + D + "\tnop\n" + D},
        // Blocks one after another.
        {"\tit eq\n\tmoveq r0, r1\n\tite ne\n\ta\n\tb\n\tc\n",
         "\tit eq\n\tmoveq r0, r1\n" + D + "\tite ne\n\ta\n\tb\n" + D + "\tc\n" + D},
        // CR LF lines are classified once stripped.
        {"\tite eq\r\n\tmoveq r0, #1\r\r\n\r\n\tmovne r0, #2\r\n",
         "\tite eq\n\tmoveq r0, #1\n\n\tmovne r0, #2\n" + D},
        {"\tit eq\r \r\n\tnop\r\n", "\tit eq\r \n" + D + "\tnop\n" + D}, // "eq" then a CR
        // A block cut short by the end of the input: its debug line comes at the end.
        {"\tite eq\n\tmoveq r0, #1\n", "\tite eq\n\tmoveq r0, #1\n" + D},
        {"\tit eq", "\tit eq\n" + D},
        {"\titttt eq\n\t@ only a comment\n  \n", "\titttt eq\n\t@ only a comment\n  \n" + D},
        {"", ""},
    };
    for (const auto& c : cases) {
        expect_output(c.input, with_it_blocks(), c.expected + "\n");
    }
}

TEST(AssemblerItBlocks, WithoutTheOptionItLinesAreOrdinaryInstructions) {
    expect_output("\tite eq\n\tmoveq r0, #1\n\tmovne r0, #2\n", {},
                  "\tite eq\n" + D + "\tmoveq r0, #1\n" + D + "\tmovne r0, #2\n" + D + "\n");
}

TEST(AssemblerItBlocks, DebugFirstComesBeforeTheFirstInstructionLineEvenAnIt) {
    FilterSettings settings = with_it_blocks();
    settings.debug_first = true;
    expect_output("start:\n\tit eq\n\tmoveq r0, r1\n", settings,
                  "start:\n" + D + "\tit eq\n\tmoveq r0, r1\n" + D + "\n");
    expect_output("\tite ne\n", settings, D + "\tite ne\n" + D + "\n");
    expect_output("  \n\tit eq\n\tnop\n", settings, D + "  \n" + D + "\tit eq\n\tnop\n" + D + "\n");
}

TEST(AssemblerItBlocks, TakesTheMnemonicAfterLabelsWithLabelsOn) {
    FilterSettings both = with_it_blocks();
    both.labels = true;
    const struct {
        std::string input, expected;
        bool labels;
    } cases[] = {
        {"a: ite eq\nb: moveq r0, #1\n\tmovne r0, #2\n",
         "a: ite eq\nb: moveq r0, #1\n\tmovne r0, #2\n" + D, true},
        {"\tit eq\nlbl: nop\n\tnop\n", "\tit eq\nlbl: nop\n" + D + "\tnop\n" + D, true},
        {"a: b: ITT AL\nc: x\nd:\ne: @\nf: y\n", "a: b: ITT AL\nc: x\nd:\ne: @\nf: y\n" + D, true},
        {"a:it eq\n\tnop\n", "a:it eq\n\tnop\n" + D, true},
        {"a: it eq,\n\tnop\n", "a: it eq,\n" + D + "\tnop\n" + D, true},
        // Without --labels a column-1 line is no instruction, IT or not, and does not count.
        {"a: ite eq\n\tmoveq r0, #1\n", "a: ite eq\n\tmoveq r0, #1\n" + D, false},
        {"\tit eq\nlbl: nop\n\tnop\n", "\tit eq\nlbl: nop\n\tnop\n" + D, false},
    };
    for (const auto& c : cases) {
        expect_output(c.input, c.labels ? both : with_it_blocks(), c.expected + "\n");
    }
}

TEST(AssemblerItBlocks, HonoursTheCommentCharacter) {
    const struct {
        char comment_char;
        std::string line;
        bool opens;
    } cases[] = {
        {';', "\tit eq; c", true}, {';', "\tit eq@", false},    {'\0', "\tit eq@", false},
        {'\0', "\tit eq", true},   {'\0', "\tit eq\0"s, false}, {'#', "\tit ne#", true},
    };
    for (const auto& c : cases) {
        FilterSettings settings = with_it_blocks();
        settings.comment_char = c.comment_char;
        const std::string input = c.line + "\n\tnop\n";
        expect_output(input, settings,
                      c.opens ? input + D + "\n" : c.line + "\n" + D + "\tnop\n" + D + "\n");
    }
}

TEST(AssemblerItBlocks, KeepsLinesOfSeveralMebibytesWhole) {
    const std::string blanks(3 << 20, '\t');
    const std::string operands(3 << 20, 'r');
    FilterSettings first = with_it_blocks();
    first.debug_first = true;
    const struct {
        std::string input, expected;
        const FilterSettings settings;
    } cases[] = {
        {"\tit" + blanks + "eq\n\tnop\n", "\tit" + blanks + "eq\n\tnop\n" + D + "\n",
         with_it_blocks()},
        {blanks + "ite eq\n" + blanks + "\n\t" + operands + "\n\tnop\n",
         blanks + "ite eq\n" + blanks + "\n\t" + operands + "\n\tnop\n" + D + "\n",
         with_it_blocks()},
        {blanks + "it eq\n\tnop\n", D + blanks + "it eq\n\tnop\n" + D + "\n", first},
        {"\tit " + operands + "\n\tnop\n", "\tit " + operands + "\n" + D + "\tnop\n" + D + "\n",
         with_it_blocks()},
    };
    for (const auto& c : cases) {
        for (const BufferSizes sizes :
             {BufferSizes{}, BufferSizes{7, 64}, BufferSizes{4096, 4096}}) {
            EXPECT_EQ(difference(filter_text(c.input, c.settings, sizes), c.expected), "")
                << "input of " << c.input.size() << " bytes, read block " << sizes.read_block;
        }
    }
}

// --prelude

TEST(AssemblerPrelude, IsWrittenFirstAndNeverClassified) {
    const std::string longest(79, 'p');
    FilterSettings first;
    first.debug_first = true;
    const struct {
        std::string prelude, input, expected;
        FilterSettings settings;
    } cases[] = {
        {".include \"macro.s\"", "", ".include \"macro.s\"\n", {}},
        {"", "", "\n", {}},
        {"", " nop\n", "\n nop\n" + D, {}},
        {longest, "x:\n", longest + "\nx:\n", {}},
        // It looks like an instruction line, but is no line of the input.
        {" mov r0, r1", "x:\n", " mov r0, r1\nx:\n", {}},
        {"\tit eq", " nop\n", "\tit eq\n nop\n" + D, with_it_blocks()},
        {"a: nop", "", "a: nop\n", with_labels()},
        {" nop", " nop\n", " nop\n" + D + " nop\n" + D, first},
        // Written as given, CR and all.
        {"x\r", "y\r\n", "x\r\ny\n", {}},
        {"\0\t"s, "", "\0\t\n"s, {}},
    };
    for (const auto& c : cases) {
        FilterSettings settings = c.settings;
        settings.prelude = c.prelude;
        expect_output(c.input, settings, c.expected + "\n");
    }
}

TEST(AssemblerPrelude, ComesBeforeTheIncludeLineAndTheLastDebugLine) {
    FilterSettings settings = with_it_blocks();
    settings.prelude = "@ traced";
    settings.include_part1 = ".include";
    settings.include_part2 = "trace.s";
    settings.quote_double = true;
    expect_output("", settings, "@ traced\n.include \"trace.s\"\n");
    expect_output("\tite eq\n\tnop", settings,
                  "@ traced\n\tite eq\n\tnop\n" + D + ".include \"trace.s\"\n");
}

TEST(AssemblerPrelude, NoPreludeAndAnEmptyOneDiffer) {
    FilterSettings empty;
    empty.prelude = "";
    EXPECT_EQ(filter_text("x:\n"), "x:\n\n");
    EXPECT_EQ(filter_text("x:\n", empty), "\nx:\n\n");
}

// Read errors

struct Failed {
    std::string text;
    tlac::FilterStatus status;
};

Failed filter_until_error(const std::string& input, const FilterSettings& settings,
                          BufferSizes sizes) {
    tlac::testing::StringReader reader(input, 3, EIO);
    tlac::testing::StringWriter writer;
    const tlac::FilterStatus status = tlac::filter_source(reader, writer, settings, sizes);
    return {writer.text, status};
}

TEST(AssemblerReadError, KeepsThePreludeAndTheLastDebugLineButNoIncludeLine) {
    FilterSettings settings = with_it_blocks();
    settings.labels = true;
    settings.include_part1 = ".include";
    const struct {
        std::optional<std::string_view> prelude;
        std::string input, expected;
    } cases[] = {
        {"@ p", "", "@ p\n"},
        {"@ p", "x:\n", "@ p\nx:\n"},
        {std::nullopt, "\tite eq\n\tmoveq r0, #1\n", "\tite eq\n\tmoveq r0, #1\n" + D},
        {"", "a: it ne\n\tmo", "\na: it ne\n\tmo\n" + D},
        {std::nullopt, "a: nop", "a: nop\n" + D},
        {std::nullopt, "a:", "a:\n"},
    };
    for (const auto& c : cases) {
        settings.prelude = c.prelude;
        for (const BufferSizes sizes : {BufferSizes{}, BufferSizes{2, 3}, BufferSizes{1, 1}}) {
            const Failed run = filter_until_error(c.input, settings, sizes);
            EXPECT_EQ(run.status.read_error, EIO) << c.input;
            EXPECT_EQ(run.status.write_error, 0) << c.input;
            EXPECT_EQ(run.text, c.expected) << ::testing::PrintToString(c.input);
        }
    }
}

} // namespace
