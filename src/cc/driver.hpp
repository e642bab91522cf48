// tlac-cc itself: reads its own options, asks the compiler for its target and assembler,
// adds what the kit needs and runs the compiler with the assembler front in front of `as`.
#pragma once

#include "processes.hpp"

namespace tlac_cc {

// ARGS: tlac-cc's arguments, without argv[0]. Returns the exit status.
int driver(const tlac::Args& args);

} // namespace tlac_cc
