// Allocation that reports failure instead of throwing, so that running out of memory ends a run
// like any other error, with what was already filtered written. Straight from malloc: even a
// nothrow new throws and catches inside the C++ runtime, and where memory is so short that the
// runtime could not set up its emergency exception pool, that throw ends the process.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace tlac {

struct FreeBytes {
    void operator()(void* bytes) const { std::free(bytes); }
};
using Bytes = std::unique_ptr<char[], FreeBytes>;

// Uninitialised bytes, or null when they cannot be had.
inline Bytes allocate_bytes(std::size_t size) {
    return Bytes(static_cast<char*>(std::malloc(size)));
}

// `size` bytes plus `extra`, or, where that cannot be had, the largest of size / 2, size / 4, ...
// down to `smallest`; null when even that fails. `size` is set to what was had.
inline Bytes allocate_up_to(std::size_t& size, std::size_t smallest, std::size_t extra) {
    for (;;) {
        if (auto bytes = allocate_bytes(size + extra)) {
            return bytes;
        }
        if (size / 2 < smallest) {
            return nullptr;
        }
        size /= 2;
    }
}

} // namespace tlac
