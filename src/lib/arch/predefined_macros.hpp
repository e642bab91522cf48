// The architecture that a compiler builds for, told by the macros it predefines (the output of
// `cc -E -dM`): what tlac-cc traces a build for.
#pragma once

#include "architecture.hpp"

#include <string_view>

namespace tlac::arch {

// The architecture of MACROS, or nullptr with WHY saying what the kit does not serve.
const Architecture* architecture_of_macros(std::string_view macros, std::string_view& why);

} // namespace tlac::arch
