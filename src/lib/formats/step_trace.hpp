// Step traces, as the step kits write them: lines "step 0x<address>" (1 to 16 hex digits, a CR
// allowed before the line feed), read as a stream in a fixed buffer.
#pragma once

#include "byte_source.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tlac {

// Reads SOURCE to its end, handing the addresses over a block at a time, in order. `start`
// holds bytes already taken from it (those that told its kind). Throws Failure("NAME:LINE",
// reason) at a line that is not a step line.
void read_steps(const std::string& name, const ByteSource& source, std::string_view start,
                const std::function<void(const std::uint64_t*, std::size_t)>& block);

} // namespace tlac
