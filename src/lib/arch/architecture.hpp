// What each architecture that the trace kit serves needs from every program: one descriptor
// per architecture, so that a new one is one entry here and a kit folder.
#pragma once

#include <span>
#include <string_view>

namespace tlac::arch {

// The instruction sets whose mnemonics the filter's rules know. Several architectures share
// one (ARM, ARMv7-M and ARMv6-M all write ARM's unified syntax).
enum class Family : unsigned char { x86, aarch64, arm, riscv };

// The instruction set of an architecture, whose own list of mnemonics the filter judges by:
// within a family, ARMv6-M has Thumb-1 alone and RV32 none of RV64's doubleword forms.
enum class InstructionSet : unsigned char { x86_64, a64, arm, thumb1, rv64, rv32 };

// What tlac-cc adds to a traced build for an architecture, beyond the kit itself.
struct BuildNeeds {
    // Compile with -fno-jump-tables: byte-offset tables would outgrow a byte once traced.
    bool no_jump_tables = false;
    // With gcc, -fno-if-conversion: a conditional instruction whose condition fails still
    // passes its block's trace point, so its line would read as run.
    bool no_if_conversion = false;
    // -mpure-code: no far literal load, so gcc's literal pools would fall out of reach.
    bool pure_code = false;
    // -pthread makes the count form's adds atomic (the kit's TLAC_ATOMIC form).
    bool atomic_with_threads = false;
    // The count form writes a cheaper trace point where the flags are dead (tlac --flags-dead).
    bool flags_dead = false;
    // The count and hit forms write a trace point that saves nothing where two registers are
    // free (tlac --free-registers).
    bool free_registers = false;
    // The count form leaves out the trace points whose counts the blocks' flow records give
    // (tlac --flow-records).
    bool flow_records = false;
    // The kit takes TLAC_BEFORE, TLAC_FAR_LITERALS and friends (built on trace/arm/macro.s).
    bool arm_macros = false;
    // Branches as written first, then longer forms if trace points put them out of reach
    // (TLAC_FAR_BRANCHES=0, then the branches that the assembler names, then 2).
    bool far_branch_attempts = false;
    // Without the A extension in -march, the count form adds with lw/addi/sw (TLAC_NO_ATOMIC).
    bool atomic_from_march = false;
    // The C library's start files set gp to __global_pointer$, and the linker relaxes a
    // compiler's own addresses against it: its output lets the kit's be relaxed too
    // (TLAC_GP), and a link without those start files relaxes nothing (--no-relax).
    bool gp_relaxation = false;
    // The kit's short branches take two instructions where the branch is taken: a compiler's
    // output is assembled with them as written first (TLAC_NEAR_BRANCHES), and again
    // without where the assembler says one is out of reach.
    bool near_branch_attempt = false;
};

struct Architecture {
    std::string_view name; // tlac --arch NAME, and the kit's folder trace/NAME
    Family family;
    InstructionSet instruction_set;
    char comment;    // the assembler's comment character (tlac -c)
    bool it_blocks;  // Thumb-2 IT blocks must stay whole (tlac --it-blocks)
    bool pc_operand; // an instruction can name pc (or r15) as an operand, and so branch
    unsigned elf_machine;
    bool elf64;
    // A kit for no OS: cells in .bss, trace/NAME/end.s after the last input, trace/firmware.c
    // linked in; its step form is the one of step_kit (none where empty).
    bool firmware;
    std::string_view step_kit;
    BuildNeeds build;
};

std::span<const Architecture> architectures();

// The architecture of a name that --arch and the kit folders use, or nullptr.
const Architecture* architecture_named(std::string_view name);

// Whether code addresses of ELF machine MACHINE may carry the instruction set in their lowest
// bit (ARM's Thumb state), which line tables and instruction lengths never do.
bool odd_code_addresses(unsigned elf_machine);

} // namespace tlac::arch
