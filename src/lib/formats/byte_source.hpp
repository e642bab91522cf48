// Where a reader of the formats tier takes its bytes from: a file, standard input, memory.
#pragma once

#include <cstddef>
#include <functional>

namespace tlac {

// Up to `size` bytes into `data`; 0 at the end. A failure throws (the caller's Failure).
using ByteSource = std::function<std::size_t(char* data, std::size_t size)>;

} // namespace tlac
