#include "platform.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <io.h>

namespace tlac::platform {

namespace {

constexpr int STDIN_FD = 0;
constexpr int STDOUT_FD = 1;
constexpr int STDERR_FD = 2;

// One call moves at most INT_MAX bytes.
unsigned chunk(std::size_t size) {
    return static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX));
}

IoResult write_all(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // In text mode the C runtime turns each "\n" into CR LF; the count is of our bytes.
        const int n = ::_write(fd, data + done, chunk(size - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return {done, errno};
        }
        if (n == 0) {
            return {done, ENOSPC};
        }
        done += static_cast<std::size_t>(n);
    }
    return {done, 0};
}

} // namespace

void prepare_standard_streams() {
    // Input as raw bytes: CRs and 0x1A are data. Output and errors stay in text mode.
    ::_setmode(STDIN_FD, _O_BINARY);
}

IoResult StandardInput::read(char* data, std::size_t size) {
    for (;;) {
        const int n = ::_read(STDIN_FD, data, chunk(size));
        if (n >= 0) {
            return {static_cast<std::size_t>(n), 0};
        }
        if (errno != EINTR) {
            return {0, errno};
        }
    }
}

IoResult StandardOutput::write(const char* data, std::size_t size) {
    return write_all(STDOUT_FD, data, size);
}

void write_standard_error(std::string_view text) {
    write_all(STDERR_FD, text.data(), text.size());
}

std::string_view error_text(int error) {
    return std::strerror(error);
}

} // namespace tlac::platform
