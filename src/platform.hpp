// Every call into the operating system lives behind this header.
#pragma once

#include "io.hpp"

#include <string>
#include <string_view>

namespace tlac::platform {

// Puts standard input into binary mode where the system has a text mode.
void prepare_standard_streams();

class StandardInput final : public Reader {
  public:
    IoResult read(char* data, std::size_t size) override;
};

class StandardOutput final : public Writer {
  public:
    IoResult write(const char* data, std::size_t size) override;
};

// Best effort: there is nowhere left to report a failure to write standard error.
void write_standard_error(std::string_view text);

// The system's own text for an error code.
std::string error_text(int error);

} // namespace tlac::platform
