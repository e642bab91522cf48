// Allocation that reports failure instead of throwing, so that running out of memory ends a run
// like any other error, with what was already filtered written.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace tlac {

// Uninitialised bytes, or null when they cannot be had.
inline std::unique_ptr<char[]> allocate_bytes(std::size_t size) {
    return std::unique_ptr<char[]>(new (std::nothrow) char[size]);
}

// `size` bytes plus `extra`, or, where that cannot be had, the largest of size / 2, size / 4, ...
// down to `smallest`; null when even that fails. `size` is set to what was had.
inline std::unique_ptr<char[]> allocate_up_to(std::size_t& size, std::size_t smallest,
                                              std::size_t extra) {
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
