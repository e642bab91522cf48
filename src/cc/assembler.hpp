// The assembler front: what the compiler runs as `as` (through -B). It traces each input
// with tlac, then runs the real assembler on the traced files with every option as given.
#pragma once

#include "process.hpp"

namespace tlac_cc {

// ARGS: the assembler's arguments, without argv[0]. Returns the exit status.
int assembler_front(const Args& args);

// The source line that compiler output charges line LINE of itself to: FILE:LINE from the
// last .loc before it, or empty when there is none.
std::string compiled_source_of(std::string_view assembly, long line);

// With --before, a trace point lands between a label and its instruction. Where that
// instruction computes with the address it sits at (RISC-V's auipc, which %pcrel_lo refers
// back to; on ARM an instruction that reads pc, after gcc's .LPICn labels, which the ARM kit
// itself mends, so the front leaves ARM alone), the label must stay on the instruction: this
// moves such labels from before the trace point to after it, and before the marker that
// numbers the instruction's line. ARCH: the kit's folder name.
std::string keep_labels_on_pc_users(std::string_view traced, std::string_view arch);

// The assembler's messages about traced files, made to name the program's lines: an error
// inside the kit's macros (FILE:N: Error: ..., then FILE:M: Info: macro invoked from here,
// one line for each macro that expanded it, the last one the program's line) is charged to
// the line that invoked the first macro, and the Info lines go; and each temporary file named
// in RENAMES (traced file, the input's name) is named as the input.
std::string at_program_lines(std::string_view messages,
                             const std::vector<std::pair<std::string, std::string>>& renames);

} // namespace tlac_cc
