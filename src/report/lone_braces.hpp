// gcc -O0 code gives a function's lone `{` a row for its prologue and its lone `}` one for its
// epilogue, though gcov gives such lines no record: gcov's lines are those of statements, and
// a function's entries go on its declaration line. The report leaves them out likewise.
#pragma once

#include "program.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace tlac::report {

// The lines, as (file, line) sorted, of C and C++ functions built with gcc -O0 whose `{` ends a
// line other than the declaration's (alone, or after the last parameters), and of C functions
// whose `}` stands alone, where it owns no statement's code. A `}` keeps its record where the
// function runs off its end: that return is a statement of the `}`, for which gcc -O0 emits a nop.
// Read from the source files; a file that cannot be read keeps its lines.
std::vector<std::pair<std::uint32_t, std::uint32_t>> lone_braces(const Program& program);

} // namespace tlac::report
