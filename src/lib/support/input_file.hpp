// Inputs read as streams, for a program whose failures are thrown: "-" is standard input, a
// folder is refused at once, and each failure names the file. POSIX only.
#pragma once

#include "descriptors.hpp"
#include "diagnostics.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tlac {

// A descriptor open for reading, for a library that reads the file itself (never a folder).
// Throws Failure.
// Closed with close_descriptor (descriptors.hpp).
int open_descriptor(const std::string& path);

// A file read as a stream, in the caller's buffer.
class InputStream {
  public:
    explicit InputStream(const std::string& path); // throws Failure
    ~InputStream();
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;
    // Up to `size` bytes; 0 at the end. Throws Failure.
    std::size_t read(char* data, std::size_t size);
    const std::string& name() const { return name_; }
    // The length of a regular file; none for a pipe, a terminal or a device.
    std::optional<std::uint64_t> regular_size() const;

  private:
    int fd_;
    bool owned_;
    std::string name_;
};

// What is left of a stream, to its end. Throws Failure.
std::string read_rest(InputStream& in);

} // namespace tlac
