// The assembler front: what the compiler runs as `as` (through -B). It traces each input
// with tlac, then runs the real assembler on the traced files with every option as given.
#pragma once

#include "processes.hpp"

namespace tlac_cc {

// ARGS: the assembler's arguments, without argv[0]. Returns the exit status.
int assembler_front(const tlac::Args& args);

// The source line that compiler output charges line LINE of itself to: FILE:LINE from the
// last .loc before it, or empty when there is none.
std::string compiled_source_of(std::string_view assembly, long line);

// The assembler's messages about traced files, made to name the program's lines: an error
// inside the kit's macros (FILE:N: Error: ..., then FILE:M: Info: macro invoked from here,
// one line for each macro that expanded it, the last one the program's line) is charged to
// the line that invoked the first macro, and the Info lines go; and each temporary file named
// in RENAMES (traced file, the input's name) is named as the input.
std::string at_program_lines(std::string_view messages,
                             const std::vector<std::pair<std::string, std::string>>& renames);

} // namespace tlac_cc
