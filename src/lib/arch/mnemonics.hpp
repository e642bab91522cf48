// The mnemonics of each instruction set that run straight on to the next instruction, and
// their x86 prefixes: what block leaders are decided by.
#pragma once

#include "architecture.hpp"

#include <string_view>

namespace tlac::arch {

// The instruction sets whose rules judge a mnemonic: one, for an architecture that is known,
// or all of them at once, where tlac is not told which one it reads. Then a mnemonic runs
// straight when it does on every set that has it.
class Families {
  public:
    // The forms that a set adds to its listed mnemonics, beyond those of its family.
    struct Forms {
        bool riscv_word_forms = false; // `addw`, `clzw`: RV64's, not RV32's
        bool arm_conditions = false;   // `addeq`, `it`, `add.w`: ARM's and Thumb-2's, not Thumb-1's
    };

    static constexpr Families all() {
        return Families(ALL, ALL_TAGS, ALL_TAGS,
                        {.riscv_word_forms = true, .arm_conditions = true});
    }
    static Families of(InstructionSet set);
    // The families of ARCHITECTURE, or all where it is nullptr.
    static Families of(const Architecture* architecture) {
        return architecture ? of(architecture->instruction_set) : all();
    }
    bool has(Family family) const { return (members_ & bit(family)) != 0; }
    // The tags (mnemonics.cpp) that a mnemonic of its own, or one after a `v`, must carry.
    unsigned plain_tags() const { return plain_; }
    unsigned v_tags() const { return v_; }
    bool riscv_word_forms() const { return forms_.riscv_word_forms; }
    bool arm_conditions() const { return forms_.arm_conditions; }

  private:
    static constexpr unsigned ALL = 0xf;
    static constexpr unsigned ALL_TAGS = 0x1ff;
    static constexpr unsigned bit(Family family) { return 1u << static_cast<unsigned>(family); }
    constexpr Families(unsigned members, unsigned plain, unsigned v, Forms forms)
        : members_(members), plain_(plain), v_(v), forms_(forms) {}

    unsigned members_;
    unsigned plain_;
    unsigned v_;
    Forms forms_;
};

// Whether a mnemonic, in lower case, always goes on to the next instruction on FAMILIES,
// suffixes taken into account (`addq`, `addseq`, `add.w`, `c.addi`, `fadd.s`, `vaddps`).
// False for branches, calls, returns, traps and system calls, and for what the families do
// not know: a macro may hide anything.
bool straight_mnemonic(std::string_view lower_word, Families families);

// Calls SEE with each listed mnemonic that SET has alone (`v` false) or after a `v` (true),
// so that a test can hold the list against the set's assembler.
void for_each_straight_word(InstructionSet set,
                            void (*see)(std::string_view word, bool v, void* data), void* data);

// An x86 prefix (`rep`, `lock`, `data16`, `rex.w`, `{vex}`, ...), in lower case.
bool is_x86_prefix(std::string_view lower_word);

} // namespace tlac::arch
