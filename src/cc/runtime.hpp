// The kit's runtime (trace/count_runtime.c), compiled once per compiler and target and kept
// in a cache, so that every link of a build adds the same object.
#pragma once

#include "processes.hpp"

#include <string>

namespace tlac_cc {

// The object file, built if need be with COMPILER (CLANG: clang or gcc) and TARGET_FLAGS;
// empty with ERROR set when it cannot be had. FIRMWARE: trace/firmware.c, the runtime of the
// kits for no OS, in place of count_runtime.c.
std::string runtime_object(const std::string& compiler, const tlac::Args& target_flags, bool clang,
                           const std::string& kit, std::string& error, bool firmware = false);

} // namespace tlac_cc
