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
    static constexpr Families all() { return Families(ALL, ALL_TAGS, ALL_TAGS); }
    static Families of(Family family);
    // The families of ARCHITECTURE, or all where it is nullptr.
    static Families of(const Architecture* architecture) {
        return architecture ? of(architecture->family) : all();
    }
    bool has(Family family) const { return (members_ & bit(family)) != 0; }
    // The tags (mnemonics.cpp) that a mnemonic of its own, or one after a `v`, must carry.
    unsigned plain_tags() const { return plain_; }
    unsigned v_tags() const { return v_; }

  private:
    static constexpr unsigned ALL = 0xf;
    static constexpr unsigned ALL_TAGS = 0xff;
    static constexpr unsigned bit(Family family) { return 1u << static_cast<unsigned>(family); }
    constexpr Families(unsigned members, unsigned plain, unsigned v)
        : members_(members), plain_(plain), v_(v) {}

    unsigned members_;
    unsigned plain_;
    unsigned v_;
};

// Whether a mnemonic, in lower case, always goes on to the next instruction on FAMILIES,
// suffixes taken into account (`addq`, `addseq`, `add.w`, `c.addi`, `fadd.s`, `vaddps`).
// False for branches, calls, returns, traps and system calls, and for what the families do
// not know: a macro may hide anything.
bool straight_mnemonic(std::string_view lower_word, Families families);

// Calls SEE with each listed mnemonic that FAMILY has alone (`v` false) or after a `v` (true),
// so that a test can hold the list against the family's assembler.
void for_each_straight_word(Family family, void (*see)(std::string_view word, bool v, void* data),
                            void* data);

// An x86 prefix (`rep`, `lock`, `data16`, `rex.w`, `{vex}`, ...), in lower case.
bool is_x86_prefix(std::string_view lower_word);

} // namespace tlac::arch
