// Every call into the operating system lives behind this header.
#pragma once

#include "io.hpp"

#include <string_view>

namespace tlac::platform {

// Puts standard input into binary mode where the system has a text mode, and tunes standard
// output. Returns whether standard output is a regular file: there a writer thread overlaps
// the writes with the filtering, which nothing else does.
bool prepare_standard_streams();

class StandardInput final : public Reader {
  public:
    IoResult read(char* data, std::size_t size) override;
};

class StandardOutput final : public Writer {
  public:
    IoResult write(const char* data, std::size_t size) override;
};

// Closes standard output, so that an error that the system reports only at the close (a network
// file system, a quota) is not lost: zero, or the error code.
int close_standard_output();

// Best effort: there is nowhere left to report a failure to write standard error.
void write_standard_error(std::string_view text);

// The system's own text for an error code.
std::string_view error_text(int error);

} // namespace tlac::platform
