// Every call into the operating system lives behind this header.
#pragma once

#include "io.hpp"

#include <string_view>

namespace tlac::platform {

struct StreamFacts {
    // Standard output is a regular file: there a writer thread overlaps the writes with the
    // filtering, which nothing else does.
    bool output_is_file = false;
    // Standard output is a regular file that is standard input's own (the same file however
    // it was named): filtering would read back its own output.
    bool output_is_input = false;
};

// Puts standard input into binary mode where the system has a text mode, tunes standard
// output, and says what the two are.
StreamFacts prepare_standard_streams();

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

// A thread that runs `run(argument)` with a small stack, or null where none can be had (a process
// or memory limit). Never throws, unlike std::thread, which allocates with a throwing new.
struct Thread;
Thread* start_thread(void (*run)(void*), void* argument);
// Waits until the thread has ended, and frees it.
void join_thread(Thread* thread);

// The system's own text for an error code.
std::string_view error_text(int error);

} // namespace tlac::platform
