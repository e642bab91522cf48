// --guard's plan: which lines of a file get no trace point, for the shapes of code that
// depends on its own layout, and none in ordinary code (gcc's switch tables of data included).
#include "guard.hpp"

#include "architecture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

struct Case {
    const char* name;
    char comment;
    std::string text;
    std::vector<bool> untraced; // one per line
};

// A function between .type and .size, then an ordinary one: the second stays traced.
std::string with_neighbour(const std::string& body) {
    return "\t.type\tf, %function\nf:\n" + body +
           "\t.size\tf, .-f\n\t.type\tg, %function\ng:\n\tret\n";
}

std::vector<bool> flags(std::size_t guarded_lines, std::size_t traced_lines) {
    std::vector<bool> v(guarded_lines, true);
    v.insert(v.end(), traced_lines, false);
    return v;
}

// The case's name in test listings, not its bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class GuardPlanTest : public ::testing::TestWithParam<Case> {};

TEST_P(GuardPlanTest, UntracedLines) {
    const Case& c = GetParam();
    const tlac::GuardPlan plan = tlac::guard_plan(c.text, c.comment);
    EXPECT_EQ(plan.untraced, c.untraced) << c.text;
}

// Lines of with_neighbour(body): 2 before the body, the body, then 4 (.size, .type, g:, ret).
// The .type that starts a unit belongs to it; the .size that ends it starts the next one.
const Case cases[] = {
    {"aarch64_adr_add_lsl_br", '/',
     with_neighbour("\tadr\tx1, 0f\n\tadd\tx1, x1, x0, lsl #3\n\tbr\tx1\n0:\tret\n"),
     flags(6, 1 + 3)},
    {"aarch64_computed_index", '/',
     with_neighbour("\tsmull\tx2, w2, w3\n\tadr\tx3, 0f\n\tadd\tx3, x3, x2\n\tbr\tx3\n0:\tret\n"),
     flags(7, 1 + 3)},
    {"aarch64_adr_number", '/', with_neighbour("\tadr\tx17, #16376\n\tret\n"), flags(4, 1 + 3)},
    {"arm_add_pc", '@', with_neighbour("\tadd\tpc, pc, r0, lsl #3\n\tnop\n\tbx\tlr\n"),
     flags(5, 1 + 3)},
    {"riscv_lla_slli_add_jr", '#',
     with_neighbour("\tlla\tt0, 1f\n\tslli\ta0, a0, 3\n\tadd\tt0, t0, a0\n\tjr\tt0\n1:\tret\n"),
     flags(7, 1 + 3)},
    {"riscv_jalr_zero_offset", '#',
     with_neighbour("\tlla\tt0, 1f\n\tslli\ta0, a0, 3\n\tadd\tt0, t0, a0\n"
                    "\tjalr\tzero, 0(t0)\n1:\tret\n"),
     flags(7, 1 + 3)},
    {"x86_lea_scaled_jmp", '#',
     with_neighbour(
         "\tleaq\t0f(%rip), %r11\n\tleaq\t(%r11, %rdi, 8), %r11\n\tjmp\t*%r11\n0:\tret\n"),
     flags(6, 1 + 3)},
    {"arm_ldr_pc_table", '@', with_neighbour("\tldr\tpc, [pc, r0, lsl #2]\n\tnop\n\t.word\t.L0\n"),
     flags(5, 1 + 3)},
    {"arm_ldrls_pc_table_of_the_kit", '@',
     with_neighbour("\tldrls\tpc, [pc, r0, lsl #2]\n\tb\t.L9\n\t.word\t.L0\n"), flags(0, 5 + 4)},
    {"x86_intel_syntax", '#',
     with_neighbour("\tlea\tr11, [rip + 0f]\n\tlea\tr11, [r11 + rdi*8]\n\tjmp\tr11\n0:\tret\n"),
     flags(6, 1 + 3)},
    {"x86_intel_switch_data", '#',
     with_neighbour("\tlea\trdx, .L4[rip]\n\tmovsx\trax, DWORD PTR [rdx+rax*4]\n"
                    "\tadd\trax, rdx\n\tjmp\trax\n"),
     flags(0, 6 + 4)},
    {"org_in_code", '#', with_neighbour("0:\tnop\n\t.org\t0b + 8\n\tret\n"), flags(5, 1 + 3)},
    {"branch_over_dot", '/', with_neighbour("\tb\t.+8\n\tnop\n\tret\n"), flags(5, 1 + 3)},
    // gcc's tables of data: the loaded offset is added to the table's address
    {"x86_pic_switch_data", '#',
     with_neighbour("\tleaq\t.L4(%rip), %rdx\n\tmovslq\t(%rdx,%rax,4), %rax\n"
                    "\taddq\t%rdx, %rax\n\tjmp\t*%rax\n"),
     flags(0, 6 + 4)},
    {"x86_O0_switch_data", '#',
     with_neighbour("\tleaq\t0(,%rax,4), %rdx\n\tleaq\t.L4(%rip), %rax\n"
                    "\tmovl\t(%rdx,%rax), %eax\n\tcltq\n\tleaq\t.L4(%rip), %rdx\n"
                    "\taddq\t%rdx, %rax\n\tjmp\t*%rax\n"),
     flags(0, 9 + 4)},
    {"riscv_switch_data", '#',
     with_neighbour("\tlla\ta4, .L4\n\tslli\ta5, a0, 2\n\tadd\ta5, a5, a4\n\tlw\ta5, 0(a5)\n"
                    "\tsext.w\ta3, a5\n\tadd\ta5, a3, a4\n\tjr\ta5\n"),
     flags(0, 9 + 4)},
    {"aarch64_sxtb_table", '/',
     with_neighbour("\tldrb\tw1, [x1, w0, uxtw]\n\tadr\tx0, .Lrtx\n"
                    "\tadd\tx1, x0, w1, sxtb #2\n\tbr\tx1\n"),
     flags(0, 6 + 4)},
    // an offset from a symbol is no fixed distance, whatever number comes before it
    {"x86_symbol_offset_rip", '#',
     with_neighbour("\tmovl\t28+info(%rip), %esi\n\tleaq\t-8+.LC0(%rip), %rdi\n\tret\n"),
     flags(0, 5 + 4)},
    {"aarch64_adr_symbol_offset", '/', with_neighbour("\tadr\tx1, 16+table\n\tret\n"),
     flags(0, 4 + 4)},
    {"x86_number_expression_rip", '#', with_neighbour("\tleaq\t4*2+1(%rip), %rax\n\tret\n"),
     flags(4, 0 + 4)},
    {"tlac_off_on",
     '#',
     "\tnop\n# tlac: off\n\tjmp\t*%rax\n# tlac: on\n\tnop\n",
     {false, true, true, true, false}},
    {"tlac_off_in_cpp_output",
     '/',
     "\tnop\n # tlac: off\n\tnop\n // tlac: on\n\tnop\n",
     {false, true, true, true, false}},
    // labels that hand-written unwind data subtracts in a byte pin their function
    {"eh_frame_byte_delta", '#',
     with_neighbour(".LUW0:\n\tnop\n.LUW1:\n\tret\n") +
         "\t.section\t.eh_frame,\"a\",@progbits\n\t.byte\t0x40 + .LUW1 - .LUW0\n",
     flags(6, 4 + 2)},
};

INSTANTIATE_TEST_SUITE_P(Shapes, GuardPlanTest, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The architecture that a case's name begins with, or nullptr for a shape of every one.
const tlac::arch::Architecture* architecture_of(std::string_view name) {
    for (const auto& [prefix, arch] :
         {std::pair{"aarch64_", "aarch64"}, std::pair{"arm_", "arm"},
          std::pair{"riscv_", "riscv64"}, std::pair{"x86_", "x86_64"}}) {
        if (name.starts_with(prefix)) {
            return tlac::arch::architecture_named(arch);
        }
    }
    return nullptr;
}

// With --arch, each architecture's shapes alone: every case gives the same plan on its own
// architecture (on each of them for a shape of all), and one of another architecture is
// not taken for a jump into code.
TEST(GuardPlan, ShapesOfOneArchitecture) {
    for (const Case& c : cases) {
        const tlac::arch::Architecture* own = architecture_of(c.name);
        for (const tlac::arch::Architecture& architecture : tlac::arch::architectures()) {
            if (own != nullptr && own->family != architecture.family) {
                continue;
            }
            EXPECT_EQ(tlac::guard_plan(c.text, c.comment, &architecture).untraced, c.untraced)
                << c.name << " on " << architecture.name;
        }
    }
    const std::string riscv_jump =
        with_neighbour("\tlla\tt0, 1f\n\tslli\ta0, a0, 3\n\tadd\tt0, t0, a0\n\tjr\tt0\n1:\tret\n");
    const std::string x86_jump = with_neighbour(
        "\tleaq\t.L4(%rip), %rdx\n\tleaq\t(%rdx,%rax,8), %rax\n\tjmp\t*%rax\n.L4:\tret\n");
    for (const auto& [text, arch] :
         {std::pair{riscv_jump, "x86_64"}, std::pair{riscv_jump, "aarch64"},
          std::pair{x86_jump, "riscv64"}, std::pair{x86_jump, "arm"}}) {
        const auto* architecture = tlac::arch::architecture_named(arch);
        const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        EXPECT_EQ(tlac::guard_plan(text, '#', architecture).untraced,
                  std::vector<bool>(lines, false))
            << arch << ": " << text;
        EXPECT_NE(tlac::guard_plan(text, '#').untraced,
                  tlac::guard_plan(text, '#', architecture).untraced);
    }
}

TEST(GuardPlan, ChecksTheEntriesOfAnAArch64SignedByteTable) {
    const std::string text = "\tadr\tx0, .Lrtx4\n\tadd\tx1, x0, w1, sxtb #2\n\tbr\tx1\n"
                             ".Lrtx4:\n\tret\n\t.section\t.rodata\n"
                             "\t.byte\t(.L3 - .Lrtx4) / 4\n\t.byte\t7\n";
    const tlac::GuardPlan plan = tlac::guard_plan(text, '/');
    using tlac::GuardNote;
    const std::vector<GuardNote> want{
        GuardNote::none, GuardNote::none, GuardNote::checked_table_jump, GuardNote::none,
        GuardNote::none, GuardNote::none, GuardNote::byte_entry,         GuardNote::none};
    EXPECT_EQ(plan.notes, want);
    EXPECT_EQ(tlac::entry_operand("\t.byte\t(.L3 - .Lrtx4) / 4\t// x"), "(.L3 - .Lrtx4) / 4");
}

TEST(GuardPlan, ATableWhoseEntriesAreElsewhereIsNotCheckedHere) {
    const tlac::GuardPlan plan =
        tlac::guard_plan("\tadr\tx0, .Lrtx4\n\tadd\tx1, x0, w1, sxtb #2\n\tbr\tx1\n", '/');
    EXPECT_EQ(plan.notes, std::vector<tlac::GuardNote>(3, tlac::GuardNote::none));
}

} // namespace
