#include "platform.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tlac::platform {

namespace {

// A descriptor that someone else made non-blocking is waited on rather than failed: zero once it
// is ready, or poll's own error.
int wait_until_ready(int fd, short events) {
    pollfd ready{fd, events, 0};
    while (::poll(&ready, 1, -1) < 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

bool would_block(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

IoResult write_all(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) {
            return {done, EIO}; // no progress, and trying again would spin
        }
        int error = errno;
        if (would_block(error)) {
            error = wait_until_ready(fd, POLLOUT);
        }
        if (error != 0 && error != EINTR) {
            return {done, error};
        }
    }
    return {done, 0};
}

} // namespace

bool prepare_standard_streams() {
    // POSIX streams carry bytes untranslated: nothing to switch. Where standard output is a
    // pipe, a larger pipe buffer lets the reader drain one block while the next is filtered.
    struct stat out {};
    if (::fstat(STDOUT_FILENO, &out) != 0) {
        return false;
    }
#if defined(F_SETPIPE_SZ)
    if (S_ISFIFO(out.st_mode)) {
        ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20); // best effort: a smaller pipe still works
    }
#endif
    return S_ISREG(out.st_mode);
}

IoResult StandardInput::read(char* data, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, data, size);
        if (n >= 0) {
            return {static_cast<std::size_t>(n), 0};
        }
        int error = errno;
        if (would_block(error)) {
            error = wait_until_ready(STDIN_FILENO, POLLIN);
        }
        if (error != 0 && error != EINTR) {
            return {0, error};
        }
    }
}

IoResult StandardOutput::write(const char* data, std::size_t size) {
    return write_all(STDOUT_FILENO, data, size);
}

int close_standard_output() {
    // EINTR leaves the descriptor closed on Linux; retrying could close another one.
    if (::close(STDOUT_FILENO) != 0 && errno != EINTR) {
        return errno;
    }
    return 0;
}

void write_standard_error(std::string_view text) {
    write_all(STDERR_FILENO, text.data(), text.size());
}

std::string_view error_text(int error) {
    return std::strerror(error);
}

} // namespace tlac::platform
