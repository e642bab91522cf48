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

} // namespace tlac_cc
