// A first pass over the whole input, for the long options that need to know the file before
// they write it: which labels something refers to, and where x86-64's status flags are dead.
#pragma once

#include "architecture.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tlac {

// Facts about one input line, as bits.
enum LineFact : std::uint8_t {
    // The line defines labels, and nothing refers to any of them: local (.L) labels that no
    // instruction and no data outside the debug sections names.
    UNREFERENCED_LABELS = 1,
    // The line holds an x86-64 instruction before which no instruction can read the status
    // flags that an add would write.
    FLAGS_DEAD = 2,
};

struct ScanSettings {
    char comment_char = '#';
    bool flags = false; // work out FLAGS_DEAD (x86-64, AT&T syntax)
    // A call, a return and a jump out of the file leave the flags dead (the psABI: compiler
    // output); without it they may be read there.
    bool psabi = false;
    // plan_flow for the hit form: a block goes without a trace point only where it runs
    // exactly when a counted one runs.
    bool copies = false;
    // The instruction set that plan_flow reads: x86-64 where none is named; AArch64, RISC-V
    // 64 and 32-bit ARM for Linux too. Any other gets no records.
    const arch::Architecture* architecture = nullptr;
};

// One entry per line of `text` (lines end in a line feed; a last line without one counts).
std::vector<std::uint8_t> scan_flow(std::string_view text, const ScanSettings& settings);

// --flow-records: for each trace point of the plain form, its block's record of control flow
// (written before it, in .debug_tlac_flow) and whether it keeps its trace point: one whose
// count the counted blocks determine by flow conservation goes. x86-64 (AT&T syntax),
// AArch64, RISC-V 64 and 32-bit ARM (ARM and Thumb-2 state).
struct FlowPlan {
    // Per input line: 0, or 1 + the block whose trace point the plain form puts there.
    std::vector<std::uint32_t> block_of_line;
    std::vector<bool> counted;      // per block
    std::vector<std::string> notes; // per block: its label and record, as lines of assembly
    bool empty() const { return notes.empty(); }
};
// `placed`: the input lines (from 0, rising) where the plain form puts a trace point, and
// `facts` what scan_flow found. Empty where the file's flow cannot be followed (macros,
// conditional assembly, symbols set to values, ...): then every trace point stays, with no
// records.
FlowPlan plan_flow(std::string_view text, const ScanSettings& settings,
                   const std::vector<std::size_t>& placed, const std::vector<std::uint8_t>& facts);

} // namespace tlac
