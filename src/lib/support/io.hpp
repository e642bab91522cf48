// The byte streams that the filter reads and writes. Kept abstract so the filter runs the same
// over the process's descriptors and over memory in the tests.
#pragma once

#include <cstddef>

namespace tlac {

// Result of one read or write: a byte count, or an errno-style error code (non-zero).
struct IoResult {
    std::size_t count = 0;
    int error = 0;
};

class Reader {
  public:
    virtual ~Reader() = default;
    // Reads up to `size` bytes; a count of 0 without an error is the end of the input.
    virtual IoResult read(char* data, std::size_t size) = 0;
};

class Writer {
  public:
    virtual ~Writer() = default;
    // Writes all `size` bytes or reports why it could not. A writer that holds_data() may take
    // the bytes and write them later: the caller leaves them unchanged until it has made
    // holds_at_most() more calls of write(), or one of finish(), and a failure may be reported
    // at any later call.
    virtual IoResult write(const char* data, std::size_t size) = 0;
    // Waits until every byte handed over is written; the error that stopped it, if any.
    virtual IoResult finish() { return {}; }
    virtual bool holds_data() const { return false; }
    // How many writes it may hold at once.
    virtual std::size_t holds_at_most() const { return holds_data() ? 1 : 0; }
};

} // namespace tlac
