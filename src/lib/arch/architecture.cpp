/*
 * Keeps one constant table with a descriptor per supported architecture and answers lookups from
 * it. Callers walk the whole table or find an entry by name, then read its instruction set, ELF
 * properties and build flags. Nothing here changes after compilation, so the functions can be
 * called in any order. The ELF numbers fill the table and also decide on their own whether an odd
 * code address is possible.
 */
#include "architecture.hpp"

#include <array>

namespace tlac::arch {
namespace {

// ELF machine numbers (elf.h's EM_ names), here so that the table needs no system header.
constexpr unsigned ELF_X86_64 = 62;
constexpr unsigned ELF_AARCH64 = 183;
// Three entries carry this number (arm, armv7m, armv6m), so a machine number alone does not pick
// out one descriptor.
constexpr unsigned ELF_ARM = 40;
// Both RISC-V entries carry this number; elf64 tells riscv64 from riscv32.
constexpr unsigned ELF_RISCV = 243;

// The array's size follows from the entries, so a new one needs no count changed. Designated
// initializers must keep the member order of Architecture. A flag that a .build list leaves out
// keeps its default of false: x86_64 names three, and the rest are off.
constexpr std::array ARCHITECTURES{
    Architecture{.name = "x86_64",
                 .family = Family::x86,
                 .instruction_set = InstructionSet::x86_64,
                 .comment = '#',
                 .it_blocks = false,
                 .pc_operand = false,
                 .elf_machine = ELF_X86_64,
                 .elf64 = true,
                 .firmware = false,
                 .step_kit = "x86_64",
                 .build = {.atomic_with_threads = true, .flags_dead = true, .flow_records = true}},
    Architecture{.name = "aarch64",
                 .family = Family::aarch64,
                 .instruction_set = InstructionSet::a64,
                 .comment = '/',
                 .it_blocks = false,
                 .pc_operand = false,
                 .elf_machine = ELF_AARCH64,
                 .elf64 = true,
                 .firmware = false,
                 .step_kit = "aarch64",
                 .build = {.no_jump_tables = true,
                           .atomic_with_threads = true,
                           .free_registers = true,
                           .flow_records = true,
                           .near_branch_attempt = true}},
    // The ARM count and hit kits set pc-relative anchors right for trace points before their
    // instructions, and get them wrong after.
    Architecture{.name = "arm",
                 .family = Family::arm,
                 .instruction_set = InstructionSet::arm,
                 .comment = '@',
                 .it_blocks = true,
                 .pc_operand = true,
                 .elf_machine = ELF_ARM,
                 .elf64 = false,
                 .firmware = false,
                 .step_kit = "arm",
                 .build = {.no_jump_tables = true,
                           .no_if_conversion = true,
                           .flow_records = true,
                           .arm_macros = true}},
    Architecture{.name = "riscv64",
                 .family = Family::riscv,
                 .instruction_set = InstructionSet::rv64,
                 .comment = '#',
                 .it_blocks = false,
                 .pc_operand = false,
                 .elf_machine = ELF_RISCV,
                 .elf64 = true,
                 .firmware = false,
                 .step_kit = "riscv64",
                 .build = {.free_registers = true, .flow_records = true, .gp_relaxation = true}},
    // Cortex-M3/M4/M7/M33 with no OS.
    Architecture{.name = "armv7m",
                 .family = Family::arm,
                 .instruction_set = InstructionSet::arm,
                 .comment = '@',
                 .it_blocks = true,
                 .pc_operand = true,
                 .elf_machine = ELF_ARM,
                 .elf64 = false,
                 .firmware = true,
                 .step_kit = "arm",
                 .build = {.no_jump_tables = true, .no_if_conversion = true, .arm_macros = true}},
    // Cortex-M0/M0+/M1/M23 with no OS: no IT blocks, no far literal load; no step form.
    Architecture{.name = "armv6m",
                 .family = Family::arm,
                 .instruction_set = InstructionSet::thumb1,
                 .comment = '@',
                 .it_blocks = false,
                 .pc_operand = true,
                 .elf_machine = ELF_ARM,
                 .elf64 = false,
                 .firmware = true,
                 .step_kit = {},
                 .build = {.no_jump_tables = true, .pure_code = true, .far_branch_attempts = true}},
    // RV32 with no OS (rv32i/e, with or without C, M, A); no step form.
    Architecture{.name = "riscv32",
                 .family = Family::riscv,
                 .instruction_set = InstructionSet::rv32,
                 .comment = '#',
                 .it_blocks = false,
                 .pc_operand = false,
                 .elf_machine = ELF_RISCV,
                 .elf64 = false,
                 .firmware = true,
                 .step_kit = {},
                 .build = {.atomic_from_march = true}},
};

} // namespace

// The span views the static table itself, so it stays valid for the whole run and the caller owns
// nothing. Entries come in table order.
std::span<const Architecture> architectures() {
    return ARCHITECTURES;
}

// Compares whole names, case included, from the top: "armv7m" passes four entries and matches the
// fifth, while "ARM" matches none. The pointer leads into the static table and must not be freed.
const Architecture* architecture_named(std::string_view name) {
    for (const Architecture& architecture : ARCHITECTURES) {
        if (architecture.name == name) {
            return &architecture;
        }
    }
    // An empty name ends here too, since no entry has one.
    return nullptr;
}

// True for machine 40 alone, and so for arm, armv7m and armv6m alike; 62, 183, 243 and any number
// without a table entry give false.
bool odd_code_addresses(unsigned elf_machine) {
    return elf_machine == ELF_ARM;
}

} // namespace tlac::arch
