// The pieces of tlac-cc that read text: compiler command lines, predefined macros, and the
// .file/.loc of compiler output that name the source line behind an assembler error.
#include "assembler.hpp"
#include "far_branches.hpp"
#include "file_system.hpp"
#include "includes.hpp"
#include "invocation.hpp"
#include "processes.hpp"
#include "target.hpp"

#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace tlac_cc;

// compiled_source_of takes the assembler text and a line number counted from 1. It looks back to
// the last .loc at or before that line, then turns its file number into a name through the
// numbered .file lines.
TEST(CompiledSource, LastLocBeforeTheLine) {
    const std::string s = "\t.file\t\"a.c\"\n"                   // 1: the symbol table's name
                          "\t.file 0 \"/src\" \"a.c\"\n"         // 2
                          "\t.file 1 \"a.c\"\n"                  // 3
                          "\t.file 2 \"/usr/include/x.h\"\n"     // 4
                          "\t.loc 1 7 3\n"                       // 5
                          "\tmovl\t$1, %eax\n"                   // 6
                          "\t.loc 2 40 1 is_stmt 0 view .LVU3\n" // 7
                          "\tret\n";                             // 8
    EXPECT_EQ(compiled_source_of(s, 4), "");
    EXPECT_EQ(compiled_source_of(s, 6), "a.c:7");
    EXPECT_EQ(compiled_source_of(s, 8), "/usr/include/x.h:40");
    // A line number past the end of the text is no error: the last .loc still holds.
    EXPECT_EQ(compiled_source_of(s, 100), "/usr/include/x.h:40");
    // A .file with a folder and a name gives both, joined by a slash.
    EXPECT_EQ(compiled_source_of("\t.file 1 \"sub\" \"b.c\"\n\t.loc 1 2 0\n\tnop\n", 3),
              "sub/b.c:2");
}

// Each case is a whole command line, since the mode depends on the options and the inputs
// together.
TEST(Invocation, Modes) {
    struct Case {
        tlac::Args args;
        Mode mode;
    };
    // The close pairs matter most here. -M and -MM replace compilation and so pass through, while
    // -MD only adds a dependency file and leaves -c in force. A library such as -lm is enough
    // input for a link, but a command with no input at all passes through.
    const Case cases[] = {
        {{"-c", "a.c"}, Mode::compile},
        {{"-S", "a.c"}, Mode::assembly},
        {{"a.o", "-o", "prog"}, Mode::link},
        {{"-E", "a.c"}, Mode::pass},
        {{"-M", "a.c"}, Mode::pass},
        {{"-MM", "a.c"}, Mode::pass},
        {{"-MD", "-c", "a.c"}, Mode::compile},
        {{"--version"}, Mode::pass},
        {{"-v"}, Mode::pass},
        {{"-print-prog-name=as"}, Mode::pass},
        {{"-dumpmachine"}, Mode::pass},
        {{"-o", "a.c"}, Mode::pass}, // -o's value is no input
        {{"-fsyntax-only", "a.c"}, Mode::pass},
        {{"-lm", "-o", "x"}, Mode::link},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_invocation(c.args).mode, c.mode) << c.args.front();
}

TEST(Invocation, DebugLevelAndSources) {
    EXPECT_FALSE(read_invocation({"-c", "a.c"}).debug_level_given);
    // Both options start with -g but choose no debug level, so matching the prefix alone would be
    // wrong.
    EXPECT_FALSE(
        read_invocation({"-gsplit-dwarf", "-gno-column-info", "-c", "a.c"}).debug_level_given);
    // -g0 and -ggdb0 count too: the field says that a level was given, not that debug information
    // is wanted.
    for (const char* g : {"-g", "-g0", "-g3", "-ggdb", "-ggdb0", "-gdwarf-4", "-gline-tables-only"})
        EXPECT_TRUE(read_invocation({g, "-c", "a.c"}).debug_level_given) << g;
    EXPECT_TRUE(read_invocation({"-c", "x.S"}).sources);
    // The name "-" has no suffix to go by, so the language given with -x makes it a source.
    EXPECT_TRUE(read_invocation({"-x", "c", "-c", "-"}).sources);
    EXPECT_FALSE(read_invocation({"a.o", "b.o", "-o", "p"}).sources);
    // A header named as the language is no source, even with -c.
    EXPECT_FALSE(read_invocation({"-x", "c-header", "-c", "a.h"}).sources);
    EXPECT_TRUE(read_invocation({"-r", "a.o", "-o", "b.o"}).relocatable);
    // Start files of its own (nothing may set RISC-V's gp), a layout of its own.
    for (const char* own : {"-nostartfiles", "-nostdlib", "--no-standard-libraries"})
        EXPECT_TRUE(read_invocation({own, "a.o", "-o", "p"}).own_start) << own;
    // -nodefaultlibs leaves out libraries but keeps the usual start files, unlike the three
    // options above.
    EXPECT_FALSE(read_invocation({"-nodefaultlibs", "a.o", "-o", "p"}).own_start);
    // The script may be joined to -T, follow it as the next argument, or reach the linker through
    // -Wl in either spelling. The bare -T checks that the option is recognised without a joined
    // value.
    for (const char* script : {"-Tlink.ld", "-T", "-Wl,-T,link.ld", "-Wl,--script=link.ld"})
        EXPECT_TRUE(read_invocation({script, "a.o", "-o", "p"}).linker_script) << script;
    // A -Wl option counts only when it carries a script.
    EXPECT_FALSE(read_invocation({"-Wl,--gc-sections", "a.o", "-o", "p"}).linker_script);
    // Options on both sides of the source are read. -O2 stays out of target_flags, and the flags
    // that are kept stay in command line order.
    auto inv = read_invocation(
        {"-O2", "-mthumb", "--target=arm-linux-gnueabihf", "-c", "a.c", "-o", "a.o"});
    EXPECT_EQ(inv.target_flags, (tlac::Args{"-mthumb", "--target=arm-linux-gnueabihf"}));
    EXPECT_EQ(inv.output, "a.o");
}

// target_from_macros reads the text of predefined macros and returns a target, or null with the
// reason in why. The later checks cover kit_target and the fields of the targets found by name.
TEST(Target, FromMacros) {
    std::string why;
    // Folding the name and the reason into one string lets each check below cover both outcomes.
    // The reason is read only after a null result.
    auto arch = [&](const std::string& macros) {
        const Target* t = target_from_macros(macros, why);
        return t ? std::string(t->name) : "none: " + why;
    };
    const std::string little = "#define __BYTE_ORDER__ __ORDER_LITTLE_ENDIAN__\n";
    EXPECT_EQ(arch(little + "#define __x86_64__ 1\n"), "x86_64");
    // "none:" is five characters long, so this cut checks that the target is refused without
    // fixing the wording of the reason. The same cut serves the big-endian case below.
    EXPECT_EQ(arch(little + "#define __x86_64__ 1\n#define __ILP32__ 1\n").substr(0, 5), "none:");
    EXPECT_EQ(arch(little + "#define __i386__ 1\n"), "none: 32-bit x86");
    EXPECT_EQ(arch(little + "#define __aarch64__ 1\n"), "aarch64");
    EXPECT_EQ(
        arch("#define __BYTE_ORDER__ __ORDER_BIG_ENDIAN__\n#define __aarch64__ 1\n").substr(0, 5),
        "none:");
    EXPECT_EQ(arch(little + "#define __arm__ 1\n#define __thumb2__ 1\n"), "arm");
    EXPECT_EQ(arch(little + "#define __riscv 1\n#define __riscv_xlen 64\n"), "riscv64");
    // With no OS, RV32 and the M profile have firmware kits; RV32 Linux has none.
    EXPECT_EQ(arch(little + "#define __riscv 1\n#define __riscv_xlen 32\n"), "riscv32");
    // The only difference from the accepted RV32 text above is __linux__, so that macro alone
    // turns the target down.
    EXPECT_EQ(arch(little + "#define __riscv 1\n#define __riscv_xlen 32\n#define __linux__ 1\n"),
              "none: RISC-V other than 64-bit, or RV32 with an OS");
    // 77 is the character code of 'M'. The architecture macro added in each case below then picks
    // between the two firmware targets.
    const std::string m_profile = little + "#define __arm__ 1\n#define __ARM_ARCH_PROFILE 77\n";
    EXPECT_EQ(arch(m_profile + "#define __ARM_ARCH_7M__ 1\n"), "armv7m");
    // The 8-M architectures have no target of their own: mainline shares armv7m with 7-M, and
    // baseline shares armv6m with 6-M.
    EXPECT_EQ(arch(m_profile + "#define __ARM_ARCH_8M_MAIN__ 1\n"), "armv7m");
    EXPECT_EQ(arch(m_profile + "#define __ARM_ARCH_6M__ 1\n"), "armv6m");
    EXPECT_EQ(arch(m_profile + "#define __ARM_ARCH_8M_BASE__ 1\n"), "armv6m");
    // An operating system outweighs the M profile: with __linux__ the same macros give the plain
    // arm target.
    EXPECT_EQ(arch(m_profile + "#define __ARM_ARCH_7M__ 1\n#define __linux__ 1\n"), "arm");
    // A firmware kit has no step form: the step form is ARM's there, none on RV32.
    EXPECT_EQ(kit_target(target_named("armv7m"), Form::step)->name, "arm");
    // Null is a normal answer here, so a caller must test the result of kit_target before using
    // it.
    EXPECT_EQ(kit_target(target_named("riscv32"), Form::step), nullptr);
    // The form decides, not the target alone: in the count form a firmware target keeps its own
    // kit.
    EXPECT_EQ(kit_target(target_named("armv6m"), Form::count)->name, "armv6m");
    EXPECT_EQ(target_named("arm")->comment, '@');
    EXPECT_TRUE(target_named("arm")->it_blocks);
    EXPECT_TRUE(target_named("aarch64")->build.no_jump_tables);
    EXPECT_FALSE(target_named("x86_64")->build.no_jump_tables);
}

// target_flags keeps what selects the machine or its calling convention. Of the eight -m options
// here, -masm, -mavx2, -mno-red-zone and -mcmodel are left out, and the other four keep their
// order.
TEST(Invocation, TargetFlagsLeaveCodeGenerationOut) {
    auto inv = read_invocation({"-m32", "-masm=intel", "-mavx2", "-mno-red-zone", "-march=rv64gc",
                                "-mabi=lp64d", "-mfloat-abi=hard", "-mcmodel=large", "-c", "a.c"});
    EXPECT_EQ(inv.target_flags,
              (tlac::Args{"-m32", "-march=rv64gc", "-mabi=lp64d", "-mfloat-abi=hard"}));
}

TEST(Invocation, ResponseFiles) {
    // mkdtemp writes the folder's real name over the X characters, so this must be a writable
    // array and not a pointer to a literal.
    char folder[] = "/tmp/tlac-cc-unit.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    // Once the C++ escapes are gone, the file holds each way to keep a special character in an
    // argument: single quotes, an escaped quote inside double quotes, and a backslash before a
    // blank.
    ASSERT_TRUE(tlac::write_file(dir + "/inner", "-m32 'two words' \"a\\\"b\" back\\ slash\n"));
    // The outer file separates its arguments with a line feed and blanks, and names the inner file
    // in the middle, so the nested arguments must land between -c and -o.
    ASSERT_TRUE(tlac::write_file(dir + "/outer", "-c\n  @" + dir + "/inner -o out.o\n"));
    // A response file that cannot be read stays in the list as it was written, @ included.
    EXPECT_EQ(expand_response_files({"@" + dir + "/outer", "a.c", "@" + dir + "/missing"}),
              (tlac::Args{"-c", "-m32", "two words", "a\"b", "back slash", "-o", "out.o", "a.c",
                          "@" + dir + "/missing"}));
    // read_invocation gets the unexpanded arguments here, so it has to do the expansion itself: -c
    // and -o come from the outer file and -m32 from the inner one.
    const Invocation inv = read_invocation({"@" + dir + "/outer", "a.c"});
    EXPECT_EQ(inv.mode, Mode::compile);
    EXPECT_EQ(inv.output, "out.o");
    EXPECT_EQ(inv.target_flags, (tlac::Args{"-m32"}));
    // With no blank or line feed after it, the end of the file must also end the argument.
    ASSERT_TRUE(tlac::write_file(dir + "/e", "-E"));
    EXPECT_EQ(read_invocation({"@" + dir + "/e", "a.c"}).mode, Mode::pass);
    ASSERT_TRUE(tlac::write_file(dir + "/s", "-S"));
    EXPECT_EQ(read_invocation({"@" + dir + "/s", "a.c"}).mode, Mode::assembly);
    // A file that names itself ends, as gcc's reading does.
    ASSERT_TRUE(tlac::write_file(dir + "/self", "-c @" + dir + "/self"));
    EXPECT_EQ(read_invocation({"@" + dir + "/self", "a.c"}).mode, Mode::compile);
    tlac::remove_temporary_directory(dir);
}

// What settings_option writes, read_settings_option must read back unchanged, for each of the
// three forms with both values of before.
TEST(Settings, RoundTrip) {
    for (Form form : {Form::step, Form::count, Form::hit}) {
        for (bool before : {false, true}) {
            const std::string option = settings_option(form, before, 0x0123456789abcdefull);
            Form read_form = Form::step;
            // Starting from the opposite value makes the test fail if the reader reports success
            // without setting it.
            bool read_before = !before;
            ASSERT_TRUE(read_settings_option(option, read_form, read_before)) << option;
            EXPECT_EQ(read_form, form);
            EXPECT_EQ(read_before, before);
        }
    }
    Form form;
    bool before;
    // The rest of this option is well formed, so the unknown form name alone must get it refused.
    // The next line has a good form but only 4 of the 16 hex digits.
    EXPECT_FALSE(read_settings_option("--tlac-cc=bogus:after:0123456789abcdef", form, before));
    EXPECT_FALSE(read_settings_option("--tlac-cc=count:after:0123", form, before));
    EXPECT_FALSE(read_settings_option("-adhln=x", form, before));
}

TEST(Includes, InPlaceBetweenMarkersFoundAsGnuAsFindsThem) {
    const std::string dir = tlac::make_temporary_directory("tlac-cc-includes");
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(tlac::make_directories(dir + "/a") && tlac::make_directories(dir + "/b"));
    // This file includes q.s, which only folder b holds, so the nested search has to go on past
    // the first folder.
    ASSERT_TRUE(tlac::write_file(dir + "/a/p.s", "\t.include \"q.s\"\n\tnop\n"));
    // A second p.s in the later folder: int3 in a result would show that the folders were searched
    // in the wrong order.
    ASSERT_TRUE(tlac::write_file(dir + "/b/p.s", "\tint3\n"));
    ASSERT_TRUE(tlac::write_file(dir + "/b/q.s", "\tret")); // no line feed at its end
    // The folder may follow -I as its own argument or be joined to it. The order is kept, because
    // the first match wins.
    const std::vector<std::string> dirs = include_dirs({"-I", dir + "/a", "-I" + dir + "/b"});
    ASSERT_EQ(dirs.size(), 2u);
    const std::string a = dir + "/a/p.s", q = dir + "/b/q.s";
    struct Case {
        std::string text, want;
    };
    const Case cases[] = {
        // The first -I folder that holds it; nested includes too; the includer's next line.
        {"\tmov %eax, %ebx\n  .INCLUDE \"p.s\" # ours\n\tret\n",
         "\tmov %eax, %ebx\n# 1 \"" + a + "\"\n# 1 \"" + q + "\"\n\tret\n# 2 \"" + a +
             "\"\n\tnop\n# 3 \"m.s\"\n\tret\n"},
        // After cpp's marker, the includer's next line is the marker's file and number.
        {"# 40 \"x.S\" 1\n.include \"" + q + "\"\nnop\n",
         "# 40 \"x.S\" 1\n# 1 \"" + q + "\"\n\tret\n# 41 \"x.S\"\nnop\n"},
        // Left to the assembler: another statement after it, a name with escapes, no file.
        {"\t.include \"p.s\"; nop\n", "\t.include \"p.s\"; nop\n"},
        {"\t.include \"\\name\"\n", "\t.include \"\\name\"\n"},
        {"\t.include \"absent.s\"\n", "\t.include \"absent.s\"\n"},
        {"\t.includes \"p.s\"\n", "\t.includes \"p.s\"\n"},
    };
    for (const Case& c : cases) {
        const Expanded got = expand_includes(c.text, "m.s", dirs, "#");
        // The flag must agree with the text: set when something was expanded, clear when the text
        // came back as it was.
        EXPECT_EQ(got.changed, got.text != c.text) << c.text;
        EXPECT_EQ(got.changed ? got.text : c.text, c.want) << c.text;
    }
    // A file that includes itself stops, its last include left to the assembler.
    ASSERT_TRUE(tlac::write_file(dir + "/a/self.s", "\t.include \"self.s\"\n"));
    const Expanded loop = expand_includes("\t.include \"self.s\"\n", "m.s", dirs, "#");
    EXPECT_TRUE(loop.changed);
    // The include that was not expanded must stay in the text word for word, so that the assembler
    // still sees it.
    EXPECT_NE(loop.text.find("\t.include \"self.s\"\n"), std::string::npos);
    // rmdir removes only empty folders, so the files in a and b have to go first.
    for (const char* name : {"a/p.s", "b/p.s", "b/q.s", "a/self.s"})
        std::remove((dir + "/" + name).c_str());
    rmdir((dir + "/a").c_str());
    rmdir((dir + "/b").c_str());
    tlac::remove_temporary_directory(dir);
}

// The assembler names a line out of reach by the number its markers give; the branch on it
// (the instruction's line, not the trace point's of the same number) takes the next form,
// and no line moves.
TEST(FarBranches, TheNamedLinesOnly) {
    const std::string said = "prog.s: Assembler messages:\n"
                             "prog.s:9: Error: branch out of range\n"
                             "prog.s:12: Error: branch out of range\n"
                             "prog.s:13: Error: bad instruction `x'\n"
                             "other.s:20: Error: branch out of range\n"
                             "prog.s.bak:7: Error: branch out of range\n";
    EXPECT_EQ(out_of_reach_lines(said, "prog.s"), (std::set<long>{9, 12}));
    EXPECT_EQ(out_of_reach_lines(said, "other.s"), (std::set<long>{20}));

    // Two markers give number 9, one to the trace point and one to the bne. Counting on from the
    // second makes adds 10, b 11 and the labelled beq 12.
    const std::string traced = "# 1 \"prog.s\"\n" // numbers the next line 1
                               "\t.text\n"        // 1
                               "f:\n"             // 2
                               "# 9 \"prog.s\"\n"
                               " DEBUG_CODE\n" // 9
                               "# 9 \"prog.s\"\n"
                               "\tbne\t.L5\n"    // 9
                               "\tadds r0, #1\n" // 10
                               "\tb\t.L6\n"      // 11
                               ".L7: beq .L2\n"; // 12
    std::string text = traced;
    ASSERT_TRUE(lengthen_branches(text, {9, 12}));
    EXPECT_EQ(text, "# 1 \"prog.s\"\n\t.text\nf:\n# 9 \"prog.s\"\n DEBUG_CODE\n# 9 \"prog.s\"\n"
                    "\t.set .Ltlac_far, 1;\tbne\t.L5\n\tadds r0, #1\n\tb\t.L6\n"
                    "\t.set .Ltlac_far, 1;.L7: beq .L2\n");
    // Named again: the longest form; then nothing more to give.
    ASSERT_TRUE(lengthen_branches(text, {12}));
    EXPECT_NE(text.find("\t.set .Ltlac_far, 2;.L7: beq .L2\n"), std::string::npos);
    EXPECT_NE(text.find("\t.set .Ltlac_far, 1;\tbne"), std::string::npos);
    EXPECT_FALSE(lengthen_branches(text, {12}));
    EXPECT_FALSE(lengthen_branches(text, {40}));
}
