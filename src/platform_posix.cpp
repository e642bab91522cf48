#include "platform.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tlac::platform {

namespace {

IoResult write_all(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return {done, errno};
        }
        done += static_cast<std::size_t>(n);
    }
    return {done, 0};
}

} // namespace

void prepare_standard_streams() {
    // POSIX streams carry bytes untranslated: nothing to switch. Where standard output is a
    // pipe, a larger pipe buffer lets the reader drain one block while the next is filtered.
#if defined(F_SETPIPE_SZ)
    struct stat out {};
    if (::fstat(STDOUT_FILENO, &out) == 0 && S_ISFIFO(out.st_mode)) {
        ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20); // best effort: a smaller pipe still works
    }
#endif
}

IoResult StandardInput::read(char* data, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, data, size);
        if (n >= 0) {
            return {static_cast<std::size_t>(n), 0};
        }
        if (errno != EINTR) {
            return {0, errno};
        }
    }
}

IoResult StandardOutput::write(const char* data, std::size_t size) {
    return write_all(STDOUT_FILENO, data, size);
}

void write_standard_error(std::string_view text) {
    write_all(STDERR_FILENO, text.data(), text.size());
}

std::string error_text(int error) {
    return std::strerror(error);
}

} // namespace tlac::platform
