// --before and --line-markers: where the debug lines go, the markers around them, and the line
// numbers that cpp's markers in the input set. Every case runs at the default sizes and again
// with small read blocks, write buffers and reads, and against the reference model.
#include "filter.hpp"
#include "line_markers.hpp"
#include "memory_io.hpp"
#include "reference_model.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;
using tlac::BufferSizes;
using tlac::FilterSettings;
using tlac::testing::filter_text;

namespace {

const std::string D = " DEBUG_CODE\n";

reference::Options reference_options(const FilterSettings& s) {
    reference::Options o;
    o.comment_char = s.comment_char;
    o.ignore_char = s.ignore_char;
    o.debug_name = s.debug_name;
    o.include_part1 = s.include_part1;
    o.include_part2 = s.include_part2;
    o.debug_first = s.debug_first;
    o.quote_double = s.quote_double;
    o.quote_single = s.quote_single;
    o.labels = s.labels;
    o.it_blocks = s.it_blocks;
    if (s.prelude) {
        o.prelude = std::string(*s.prelude);
    }
    o.before = s.before;
    o.leaders = s.leaders;
    if (s.architecture) {
        o.arch = s.architecture->name;
    }
    if (s.line_markers) {
        o.line_markers = std::string(*s.line_markers);
    }
    return o;
}

void expect_output(const std::string& input, const FilterSettings& settings,
                   const std::string& expected) {
    SCOPED_TRACE("input " + ::testing::PrintToString(input));
    EXPECT_EQ(filter_text(input, settings), expected);
    EXPECT_EQ(reference::filter(input, reference_options(settings)), expected) << "reference";
    for (const BufferSizes sizes : {BufferSizes{1, 1}, BufferSizes{2, 3}, BufferSizes{7, 64},
                                    BufferSizes{64, 7}, BufferSizes{13, 1}}) {
        EXPECT_EQ(filter_text(input, settings, sizes), expected)
            << "read block " << sizes.read_block << ", write buffer " << sizes.write_buffer;
    }
    for (const std::size_t chunk : {1u, 3u}) {
        EXPECT_EQ(filter_text(input, settings, {}, chunk), expected) << "reads of " << chunk;
    }
}

FilterSettings before() {
    FilterSettings s;
    s.before = true;
    return s;
}

FilterSettings markers(std::string_view name) {
    FilterSettings s;
    s.line_markers = name;
    return s;
}

TEST(Before, PutsTheDebugLineBeforeEachInstructionLine) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"\tmov r0, #1\n\tbx lr\n", D + "\tmov r0, #1\n" + D + "\tbx lr\n"},
        {"start:\n\t@ c\n\t.align 2\n\tnop\n", "start:\n\t@ c\n\t.align 2\n" + D + "\tnop\n"},
        {"  \n \n", D + "  \n \n"}, // blanks alone: two are an instruction line, one is not
        {" nop\r\r\n nop", D + " nop\n" + D + " nop\n"},
        {"loop: add r0, r0, r1\n", "loop: add r0, r0, r1\n"}, // a label line without --labels
        {"", ""},
    };
    for (const auto& c : cases) {
        expect_output(c.in, before(), c.out + "\n");
        FilterSettings first = before();
        first.debug_first = true; // -f adds nothing more
        expect_output(c.in, first, c.out + "\n");
    }
}

TEST(Before, SplitsALabelLineBetweenTheLabelsAndTheInstruction) {
    FilterSettings s = before();
    s.labels = true;
    const struct {
        std::string in, out;
    } cases[] = {
        {"loop:\tsubs r1, r1, #1\n", "loop:\n" + D + "\tsubs r1, r1, #1\n"},
        {"a: b:  mov r0, r1\n", "a: b:\n" + D + "  mov r0, r1\n"},
        {"1:add x0, x0, 1\n", "1:\n" + D + "\tadd x0, x0, 1\n"}, // indented all the same
        {"x: ;y\r\n", "x:\n" + D + " ;y\n"},
        {"lbl: .word 1\nlbl:\n", "lbl: .word 1\nlbl:\n"},
    };
    for (const auto& c : cases) {
        expect_output(c.in, s, c.out + "\n");
    }
}

TEST(Before, GoesBeforeTheItInstructionAndNoneInsideTheBlock) {
    FilterSettings s = before();
    s.it_blocks = true;
    s.labels = true;
    expect_output("\tcmp r0, #1\n\tite eq\n\tmoveq r0, #1\n\t@ c\n  \n\tmovne r0, #2\n\tbx lr\n", s,
                  D + "\tcmp r0, #1\n" + D + "\tite eq\n\tmoveq r0, #1\n\t@ c\n  \n" +
                      "\tmovne r0, #2\n" + D + "\tbx lr\n\n");
    expect_output("l: itt ne\n\taddne r0, r0, #1\nm: subne r0, r0, #1\n\tnop\n", s,
                  "l:\n" + D + " itt ne\n\taddne r0, r0, #1\nm: subne r0, r0, #1\n" + D +
                      "\tnop\n\n");
    // A block cut short by the end of the input owes nothing: its debug line came first.
    expect_output("\tit eq\n", s, D + "\tit eq\n\n");
}

TEST(Before, KeepsAnInstructionThatMustStayAtItsLabelThere) {
    FilterSettings s = before();
    s.labels = true;
    const struct {
        std::string in, out;
    } cases[] = {
        // ARM PIC code: the literal is sym-(.LPIC0+4), so the add must stay at .LPIC0.
        {"\tldr r3, .L3\n.LPIC0:\n\t@ c\n\tadd r3, pc\n\tldr r0, [r3]\n",
         D + "\tldr r3, .L3\n.LPIC0:\n\t@ c\n\tadd r3, pc\n" + D + "\tldr r0, [r3]\n"},
        {".LPIC1:\tadd r3, pc, r3\n", ".LPIC1:\tadd r3, pc, r3\n"},
        {"  .LPIC2:\n\tldr r0, [PC, r0]\n", "  .LPIC2:\n\tldr r0, [PC, r0]\n"},
        // RISC-V: %pcrel_lo names the label of its %pcrel_hi.
        {".LA0:\tauipc a5, %pcrel_hi(x)\n\tlw a0, %pcrel_lo(.LA0)(a5)\n",
         ".LA0:\tauipc a5, %pcrel_hi(x)\n" + D + "\tlw a0, %pcrel_lo(.LA0)(a5)\n"},
        // Landing pads of indirect branches must be the first instruction at their label.
        {"f:\n\tendbr64\n\tpushq %rbp\n", "f:\n\tendbr64\n" + D + "\tpushq %rbp\n"},
        {"g:\tbti c\n\tpaciasp\n", "g:\tbti c\n" + D + "\tpaciasp\n"},
        // Without a label, or with an instruction between, the debug line comes as usual.
        {"\tadd r3, pc\n", D + "\tadd r3, pc\n"},
        {"l:\n\tnop\n\tadd r3, pc\n", "l:\n" + D + "\tnop\n" + D + "\tadd r3, pc\n"},
        {"l:\n\tmov r0, r1 @ pc\n", "l:\n" + D + "\tmov r0, r1 @ pc\n"},
    };
    for (const auto& c : cases) {
        expect_output(c.in, s, c.out + "\n");
        FilterSettings l = s;
        l.leaders = true; // the label makes it a leader, but it has to go without
        l = with_implications(l);
        if (c.in.starts_with("\tldr r3")) {
            expect_output(c.in, l,
                          D + "\tldr r3, .L3\n.LPIC0:\n\t@ c\n\tadd r3, pc\n" + D +
                              "\tldr r0, [r3]\n\n");
        }
    }
}

TEST(Before, LeavesLoadAndStoreExclusiveSequencesWhole) {
    FilterSettings s = before();
    s.labels = true;
    const struct {
        std::string in, out;
    } cases[] = {
        // A compare-and-swap loop (ARM): nothing from ldrex to strex.
        {"1:\tldrex r3, [r0]\n\tcmp r3, r1\n\tbne 2f\n\tstrex ip, r2, [r0]\n\tcmp ip, #0\n"
         "\tbne 1b\n2:\tbx lr\n",
         "1:\n" + D + "\tldrex r3, [r0]\n\tcmp r3, r1\n\tbne 2f\n\tstrex ip, r2, [r0]\n" + D +
             "\tcmp ip, #0\n" + D + "\tbne 1b\n2:\n" + D + "\tbx lr\n"},
        // AArch64 and RISC-V, in any case.
        {"\tLDAXR w1, [x0]\n\tadd w1, w1, 1\n\tstlxr w2, w1, [x0]\n\tnop\n",
         D + "\tLDAXR w1, [x0]\n\tadd w1, w1, 1\n\tstlxr w2, w1, [x0]\n" + D + "\tnop\n"},
        {"\tlr.w.aq a5, (a0)\n\taddw a5, a5, 1\n\tsc.w.rl a4, a5, (a0)\n\tnop\n",
         D + "\tlr.w.aq a5, (a0)\n\taddw a5, a5, 1\n\tsc.w.rl a4, a5, (a0)\n" + D + "\tnop\n"},
        // A load-exclusive without a store ends at the next label.
        {"\tldrexd r0, r1, [r2]\n\tmov r3, r0\nl:\tmov r4, r1\n",
         D + "\tldrexd r0, r1, [r2]\n\tmov r3, r0\nl:\n" + D + "\tmov r4, r1\n"},
    };
    for (const auto& c : cases) {
        expect_output(c.in, s, c.out + "\n");
    }
}

TEST(Before, NeverSeparatesAPrefixFromItsInstruction) {
    FilterSettings s = before();
    s.comment_char = '#';
    s.labels = true;
    const struct {
        std::string in, out;
    } cases[] = {
        {"\trep\n\tmovsb\n\tnop\n", D + "\trep\n\tmovsb\n" + D + "\tnop\n"},
        {"\tlock # c\n\n\t# x\n\t.p2align 0\n\tincl (%rax)\n",
         D + "\tlock # c\n\n\t# x\n\t.p2align 0\n\tincl (%rax)\n"},
        {"\tLOCK\n  \n\tincl (%rax)\n\tnop\n", D + "\tLOCK\n  \n\tincl (%rax)\n" + D + "\tnop\n"},
        {"\trex.W\n\tdata16 ;\n\tfs\n\tmovl (%rax), %eax\n",
         D + "\trex.W\n\tdata16 ;\n\tfs\n\tmovl (%rax), %eax\n"},
        {"l: repnz\n\tscasb\n", "l:\n" + D + " repnz\n\tscasb\n"},
        {"\tmovprfx z0, z1\n\tfmla z0.s, p0/m, z1.s, z2.s\n\tret\n",
         D + "\tmovprfx z0, z1\n\tfmla z0.s, p0/m, z1.s, z2.s\n" + D + "\tret\n"},
        // A prefix with its instruction on the same line stands alone.
        {"\tlock incl (%rax)\n\tnop\n", D + "\tlock incl (%rax)\n" + D + "\tnop\n"},
        {"\trep; movsb\n\tnop\n", D + "\trep; movsb\n" + D + "\tnop\n"},
        {"\treps\n\tnop\n", D + "\treps\n" + D + "\tnop\n"},
        {"\trex.wq\n\tnop\n", D + "\trex.wq\n" + D + "\tnop\n"},
        // gcc's x86-64 TLS sequence, which the linker rewrites as a whole: the bytes of
        // `.value` prefix the call.
        {"\tdata16\tleaq\tx@tlsgd(%rip), %rdi\n\t.value\t0x6666\n\trex64\n\tcall\t"
         "__tls_get_addr@PLT\n\tmovl (%rax), %eax\n",
         D +
             "\tdata16\tleaq\tx@tlsgd(%rip), %rdi\n\t.value\t0x6666\n\trex64\n\tcall\t"
             "__tls_get_addr@PLT\n" +
             D + "\tmovl (%rax), %eax\n"},
        {"\tleaq\tx@tlsld(%rip), %rdi\n\tcall\t__tls_get_addr@PLT\n\tnop\n",
         D + "\tleaq\tx@tlsld(%rip), %rdi\n\tcall\t__tls_get_addr@PLT\n" + D + "\tnop\n"},
        {"\t.byte 0xf3\n\t.cfi_remember_state\n\t# c\n\tmovsb\n\tnop\n",
         "\t.byte 0xf3\n\t.cfi_remember_state\n\t# c\n\tmovsb\n" + D + "\tnop\n"},
        {"\t.tlsdesccall x\n\tblr x1\n", "\t.tlsdesccall x\n\tblr x1\n"},
        // Bytes before a label or another section are data: no glue.
        {"\t.byte 1\nl:\tnop\n", "\t.byte 1\nl:\n" + D + "\tnop\n"},
        {"\t.byte 1\n\t.text\n\tnop\n", "\t.byte 1\n\t.text\n" + D + "\tnop\n"},
    };
    for (const auto& c : cases) {
        expect_output(c.in, s, c.out + "\n");
    }
}

std::string strip(const std::string& text) {
    return std::string(tlac::strip_line_end(text));
}

std::string mark(int line, std::string_view file = "t.s") {
    return "# " + std::to_string(line) + " \"" + std::string(file) + "\"\n";
}

TEST(LineMarkers, ChargeEachInsertedLineToTheLineJustCopied) {
    FilterSettings s = markers("t.s");
    s.include_part1 = ".include";
    s.include_part2 = "k.s";
    s.prelude = ".include \"m.s\"";
    // The prelude's marker comes after it: as ignores line 0, and an `.include` forgets a marker
    // before it once the included file ends.
    expect_output("start:\n\tmov r0, #1\n\t@ c\n\tbx lr\n", s,
                  ".include \"m.s\"\n" + mark(1) + "start:\n\tmov r0, #1\n" + mark(2) + D +
                      "\t@ c\n\tbx lr\n" + mark(4) + D + mark(4) + ".include k.s\n");
    s.prelude.reset();
    s.include_part1 = {};
    s.include_part2 = {};
    expect_output("", s, mark(1) + "\n"); // the include line has no line to be charged to
}

TEST(LineMarkers, RenumberTheLineAfterABodyThatAsMayHaveMiscounted) {
    // Markers in a repeated body are replayed, and those in skipped text ignored: the line after
    // the end of such a body gets a marker of its own.
    FilterSettings s = markers("t.s");
    for (const std::string end : {".endr", ".ENDM", ".endif", ".else", ".elseif x", "\t.endr\r"}) {
        expect_output("\t.rept 2\n\tnop\n " + end + "\n\tnop\n", s,
                      mark(1) + "\t.rept 2\n\tnop\n" + mark(2) + D + " " + strip(end) + "\n" +
                          mark(4) + "\tnop\n" + mark(4) + D + mark(4) + "\n");
    }
    for (const std::string other : {".endfunc", ".end", ".endrx", "@ .endr"}) {
        expect_output(" " + other + "\n", s, mark(1) + " " + other + "\n" + mark(1) + "\n");
    }
}

TEST(LineMarkers, GiveTheLineBackAfterADebugLineBeforeIt) {
    FilterSettings s = markers("t.s");
    s.debug_first = true;
    expect_output("a:\n nop\n nop\n", s,
                  mark(1) + "a:\n" + mark(2) + D + mark(2) + " nop\n" + mark(2) + D + " nop\n" +
                      mark(3) + D + mark(3) + "\n");
    s.debug_first = false;
    s.before = true;
    s.labels = true;
    expect_output("a: nop\n nop\n", s,
                  mark(1) + "a:\n" + mark(1) + D + mark(1) + " nop\n" + mark(2) + D + mark(2) +
                      " nop\n" + mark(2) + "\n");
}

TEST(LineMarkers, FollowCppMarkersInTheInput) {
    FilterSettings s = markers("out.s");
    s.before = true;
    // cpp's output for a .S file: its own markers set the file and the number of the next line.
    const std::string cpp = "# 0 \"t.S\"\n# 0 \"<built-in>\"\n# 1 \"t.S\" 1 3 4\n"
                            "\tnop\n\n# 7 \"t.S\" 2\n\tnop\n";
    expect_output(cpp, s,
                  mark(1, "out.s") + "# 0 \"t.S\"\n# 0 \"<built-in>\"\n# 1 \"t.S\" 1 3 4\n" +
                      mark(1, "t.S") + D + mark(1, "t.S") + "\tnop\n\n# 7 \"t.S\" 2\n" +
                      mark(7, "t.S") + D + mark(7, "t.S") + "\tnop\n" + mark(7, "t.S") + "\n");
    // The file name is kept as written, escapes and all.
    expect_output("#\t5\t\"a\\\"b\\\\c\"\n\tnop\n", s,
                  mark(1, "out.s") + "#\t5\t\"a\\\"b\\\\c\"\n" + mark(5, "a\\\"b\\\\c") + D +
                      mark(5, "a\\\"b\\\\c") + "\tnop\n" + mark(5, "a\\\"b\\\\c") + "\n");
    // Lines that GNU as does not take for markers are counted as ordinary lines.
    s.comment_char = '#';
    for (const std::string line :
         {"#5 \"x\"", "# 5", "# 5 x", " # 5 \"x\"", "# 5 \"x\" junk", "# 5x \"x\"", "# 5 \"x",
          "# 5 \"x\\\"", "# 99999999999999999999999 \"x\"", "# 0 \"x\"", "# 00 \"x\" 2"}) {
        expect_output(line + "\n\tnop\n", s,
                      mark(1, "out.s") + line + "\n" + mark(2, "out.s") + D + mark(2, "out.s") +
                          "\tnop\n" + mark(2, "out.s") + "\n");
    }
}

TEST(LineMarkers, WriteTheNameAsAnAssemblerString) {
    const struct {
        std::string name, text;
    } cases[] = {
        {"t.s", "t.s"},
        {"a\"b\\c", "a\\\"b\\\\c"},
        {"a b\tc\r\x01\x7f", "a b\\011c\\015\\001\\177"},
        {"caf\xc3\xa9.s", "caf\\303\\251.s"},
        {"\0x"s, "\\000x"},
    };
    for (const auto& c : cases) {
        tlac::ByteString text;
        ASSERT_TRUE(tlac::as_string_text(c.name, text));
        EXPECT_EQ(text.view(), c.text) << c.name;
        expect_output(" nop\n", markers(c.name),
                      mark(1, c.text) + " nop\n" + mark(1, c.text) + D + mark(1, c.text) + "\n");
    }
    const std::string longest(4095, 'n');
    expect_output(" nop\n", markers(longest),
                  mark(1, longest) + " nop\n" + mark(1, longest) + D + mark(1, longest) + "\n");
}

TEST(LineMarkers, KeepItBlocksAndTheirCutShortDebugLine) {
    FilterSettings s = markers("t.s");
    s.it_blocks = true;
    expect_output("\tite eq\n\tmoveq r0, #1\n\tmovne r0, #2\n\tit ne\n", s,
                  mark(1) + "\tite eq\n\tmoveq r0, #1\n\tmovne r0, #2\n" + mark(3) + D +
                      "\tit ne\n" + mark(4) + D + mark(4) + "\n");
}

FilterSettings leaders() {
    FilterSettings s;
    s.leaders = true;
    return with_implications(s);
}

TEST(Leaders, PutADebugLineBeforeTheFirstInstructionOfEachBlockOnly) {
    const struct {
        std::string in, out;
    } cases[] = {
        // The first instruction of the file, then nothing until control may go elsewhere.
        {"\tmov r0, #1\n\tadd r0, r0, #1\n\tbl f\n\tmov r1, r0\n\tbx lr\n\tmov r2, #0\n",
         D + "\tmov r0, #1\n\tadd r0, r0, #1\n\tbl f\n" + D + "\tmov r1, r0\n\tbx lr\n" + D +
             "\tmov r2, #0\n"},
        // A label starts a block, on its own line or in front of the instruction (--labels is
        // implied); numeric labels too.
        {"\tmovs r0, #0\nloop:\n\tadds r0, r0, #1\n1:\tsubs r1, r1, #1\n\tbne loop\n",
         D + "\tmovs r0, #0\nloop:\n" + D + "\tadds r0, r0, #1\n1:\n" + D +
             "\tsubs r1, r1, #1\n\tbne loop\n"},
        // Comments, empty lines, blanks and safe directives do not break a block...
        {"\tnop\n\t@ c\n\n  \n\t.loc 1 2 3\n\t.cfi_def_cfa_offset 8\n\t.p2align 2\n\tnop\n",
         D + "\tnop\n\t@ c\n\n  \n\t.loc 1 2 3\n\t.cfi_def_cfa_offset 8\n\t.p2align 2\n\tnop\n"},
        // ...any other directive does.
        {"\tnop\n\t.section .text.b\n\tnop\n\t.word 0\n\tnop\n",
         D + "\tnop\n\t.section .text.b\n" + D + "\tnop\n\t.word 0\n" + D + "\tnop\n"},
        // On ARM an instruction that names pc ends a block; so does an unknown mnemonic.
        {"\tpop {r4, pc}\n\tmov r0, r1\n\tMY_MACRO\n\tmov r0, r1\n",
         D + "\tpop {r4, pc}\n" + D + "\tmov r0, r1\n\tMY_MACRO\n" + D + "\tmov r0, r1\n"},
        // An indented label keeps its place in front of the debug line.
        {"\tb 1f\n  1: add r0, r0, #1\n", D + "\tb 1f\n  1:\n" + D + " add r0, r0, #1\n"},
        // Column-1 text that is neither a label nor a comment may make an entry point.
        {"\tnop\nx = .\n\tnop\n", D + "\tnop\nx = .\n" + D + "\tnop\n"},
    };
    for (const auto& c : cases) {
        expect_output(c.in, leaders(), c.out + "\n");
        FilterSettings first = leaders();
        first.debug_first = true;
        first.before = true; // implied anyway
        expect_output(c.in, first, c.out + "\n");
    }
}

TEST(Leaders, KeepItBlocksAndPrefixesWhole) {
    FilterSettings s = leaders();
    s.it_blocks = true;
    // A branch inside an IT block ends the block at the end of the IT block.
    expect_output("\tcmp r0, #1\n\tite eq\n\tmoveq r0, #2\n\tbxne lr\n\tmov r1, r0\n", s,
                  D + "\tcmp r0, #1\n\tite eq\n\tmoveq r0, #2\n\tbxne lr\n" + D +
                      "\tmov r1, r0\n\n");
    // A label right before an IT instruction puts the debug line before the IT instruction.
    expect_output("\tnop\nl:\titt ne\n\taddne r0, r0, #1\n\tsubne r0, r0, #1\n\tnop\n", s,
                  D + "\tnop\nl:\n" + D + "\titt ne\n\taddne r0, r0, #1\n\tsubne r0, r0, #1\n" +
                      "\tnop\n\n");
    s = leaders();
    s.comment_char = '#';
    // After a jump, a prefix line is the leader, not the instruction that it prefixes.
    expect_output("\tjmp 1f\n\trep\n\tstosb\n\tnop\n\tnotrack\n\tjmp *%rax\n\tnop\n", s,
                  D + "\tjmp 1f\n" + D + "\trep\n\tstosb\n\tnop\n\tnotrack\n\tjmp *%rax\n" + D +
                      "\tnop\n\n");
    // A label between a prefix and its instruction cannot have its debug line: the next one does.
    expect_output("\trep\nl:\tstosb\n\tnop\n", s, D + "\trep\nl:\tstosb\n" + D + "\tnop\n\n");
}

TEST(Leaders, WithLineMarkers) {
    FilterSettings s = leaders();
    s.line_markers = "t.s";
    expect_output("f:\n\tadd x0, x0, 1\n\tret\n", s,
                  mark(1) + "f:\n" + mark(2) + D + mark(2) + "\tadd x0, x0, 1\n\tret\n" + mark(3) +
                      "\n");
}

// With --arch, a block ends after a mnemonic that the architecture does not know: on ARM `bt` can
// only be a macro, which may branch (a branch-if-true as other instruction sets have), so the
// instruction after it leads a block; on x86-64 it is a bit test and the block runs on. Without
// --arch the rules of all architectures take it as straight-line, as before.
TEST(Leaders, EndABlockWhereTheArchitectureDoesNotKnowTheMnemonic) {
    const std::string arm = "\t.macro bt target\n\tbeq \\target\n\t.endm\n"
                            "f:\tcmp r0, #0\n\tbt 1f\n\tmov r0, #1\n1:\tbx lr\n";
    const std::string arm_head = "\t.macro bt target\n" + D + "\tbeq \\target\n\t.endm\nf:\n" + D +
                                 "\tcmp r0, #0\n\tbt 1f\n";
    const std::string arm_tail = "\tmov r0, #1\n1:\n" + D + "\tbx lr\n\n";
    FilterSettings s = leaders();
    expect_output(arm, s, arm_head + arm_tail);
    s.architecture = tlac::arch::architecture_named("arm");
    expect_output(arm, s, arm_head + D + arm_tail);
    const std::string x86 = "f:\tbt $0, %edi\n\tmovl $1, %eax\n\tret\n";
    FilterSettings x = leaders();
    x.comment_char = '#';
    x.architecture = tlac::arch::architecture_named("x86_64");
    expect_output(x86, x, "f:\n" + D + "\tbt $0, %edi\n\tmovl $1, %eax\n\tret\n\n");
    x.architecture = tlac::arch::architecture_named("riscv64");
    // and RISC-V has neither bt nor movl
    expect_output(x86, x,
                  "f:\n" + D + "\tbt $0, %edi\n" + D + "\tmovl $1, %eax\n" + D + "\tret\n\n");
}

// With --arch riscv64 an auipc keeps the labels before it whatever its operands, where the
// debug line would move the address that it adds to; ARM's pc readers keep theirs as before.
TEST(Before, KeepsLabelsOnTheInstructionsThatReadTheirOwnAddress) {
    FilterSettings s = before();
    s.comment_char = '#';
    const std::string rv = ".Lbase:\n\tauipc a0, 0\n\taddi a0, a0, .Lt - .Lbase\n";
    expect_output(rv, s,
                  ".Lbase:\n" + D + "\tauipc a0, 0\n" + D + "\taddi a0, a0, .Lt - .Lbase\n\n");
    s.architecture = tlac::arch::architecture_named("riscv64");
    expect_output(rv, s, ".Lbase:\n\tauipc a0, 0\n" + D + "\taddi a0, a0, .Lt - .Lbase\n\n");
    FilterSettings a = before();
    a.architecture = tlac::arch::architecture_named("arm");
    expect_output(".LPIC0:\n\tadd\tr0, pc\n.L2:\n\tadd\tr0, r1\n", a,
                  ".LPIC0:\n\tadd\tr0, pc\n.L2:\n" + D + "\tadd\tr0, r1\n\n");
}

TEST(Placement, LongLinesAndCrLfAcrossReadBlocks) {
    // Lines far longer than a read block, split and marked whole.
    const std::string label(5000, 'L');
    const std::string operands(7000, 'x');
    const std::string file(3000, 'f');
    FilterSettings s = before();
    s.labels = true;
    s.line_markers = "t.s";
    expect_output(label + ":\tmov " + operands + "\r\r\n# 9 \"" + file + "\"\r\n\tnop\r\n", s,
                  mark(1) + label + ":\n" + mark(1) + D + mark(1) + "\tmov " + operands +
                      "\n# 9 \"" + file + "\"\n" + mark(9, file) + D + mark(9, file) + "\tnop\n" +
                      mark(9, file) + "\n");
    s = leaders(); // an unknown mnemonic of 7,000 bytes ends a block
    expect_output("\t" + operands + "\n\tnop\n" + label + ":\n\tnop", s,
                  D + "\t" + operands + "\n" + D + "\tnop\n" + label + ":\n" + D + "\tnop\n\n");
}

// Random sources of the bytes that matter here, against the reference model.
std::string random_source(std::mt19937& rng, std::size_t size) {
    static const std::vector<std::string> pieces = {" ",       "\t",
                                                    "\n",      "\r",
                                                    "@",       ".",
                                                    "#",       "x",
                                                    ":",       "a:",
                                                    "1:",      "it",
                                                    "ite ",    "eq",
                                                    "rep",     "lock",
                                                    "movsb",   "\"",
                                                    "\\",      "# 5 \"f\"",
                                                    " 3 ",     "\0"s,
                                                    ";",       "rex.w",
                                                    "movprfx", "# 0 \"g.S\" 1\n"};
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::string text;
    while (text.size() < size) {
        text += pieces[pick(rng)];
    }
    return text;
}

TEST(Placement, RandomInputsGiveTheReferenceOutputAtEverySize) {
    std::mt19937 rng(15);
    for (int round = 0; round < 400; ++round) {
        FilterSettings s;
        s.before = (round & 1) != 0;
        s.leaders = round % 3 == 0;
        if ((round & 2) != 0) {
            s.line_markers = "r.s";
        }
        if (!s.before && !s.line_markers) {
            s.before = true;
        }
        s.labels = (round & 4) != 0;
        s.it_blocks = (round & 8) != 0;
        s.debug_first = (round & 16) != 0;
        s.comment_char = (round & 32) != 0 ? '#' : '@';
        if ((round & 64) != 0) {
            s.prelude = ".include \"m.s\"";
        }
        // Every architecture's rules in turn, and the rules of all of them at once.
        const auto architectures = tlac::arch::architectures();
        const std::size_t pick = static_cast<std::size_t>(round / 3) % (architectures.size() + 1);
        s.architecture = pick == 0 ? nullptr : &architectures[pick - 1];
        s = with_implications(s);
        const std::string input = random_source(rng, 1 + round * 2);
        const std::string expected = reference::filter(input, reference_options(s));
        ASSERT_EQ(filter_text(input, s), expected) << "round " << round;
        for (std::size_t size : {1u, 2u, 5u, 16u}) {
            ASSERT_EQ(filter_text(input, s, {size, size + 3}), expected)
                << "round " << round << " size " << size;
        }
    }
}

} // namespace
