// Reads and writes on POSIX descriptors that finish the job: interrupted calls restarted, a
// descriptor that someone else made non-blocking waited on instead of failed. The one loop of
// each for every program. POSIX only.
#pragma once

#include "io.hpp"

#include <cstddef>
#include <string>

namespace tlac {

// PATH opened for reading (close-on-exec, an interrupted open restarted); -1 with errno set.
int open_for_reading(const std::string& path);
void close_descriptor(int fd);

// Writes all SIZE bytes; the count written, and the errno value that stopped it (EIO when the
// system took nothing and gave no reason: trying again would spin).
IoResult write_all(int fd, const char* data, std::size_t size);

// Reads up to SIZE bytes (0 at the end of the input), or the errno value that stopped it.
IoResult read_some(int fd, char* data, std::size_t size);

} // namespace tlac
