/*
 * Restarts calls that a signal cut short and sleeps in poll while a non-blocking descriptor is not
 * ready. write_all and read_some hand each failed call to settle, which may wait in
 * wait_until_ready; a zero from it sends their loops round again, anything else ends them.
 */
#include "descriptors.hpp"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace tlac {

namespace {

// Zero once FD is ready for EVENTS, or poll's own error.
int wait_until_ready(int fd, short events) {
    pollfd ready{fd, events, 0};
    while (::poll(&ready, 1, -1) < 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

// The error of a failed call, or zero when it is worth trying again.
int settle(int fd, short events) {
    // Copied first, because the poll in wait_until_ready may overwrite errno.
    int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK)
        error = wait_until_ready(fd, events);
    return error == EINTR ? 0 : error;
}

} // namespace

int open_for_reading(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void close_descriptor(int fd) {
    ::close(fd);
}

IoResult write_all(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // A write may take only a part: if 4 of 10 bytes go out, the next call starts at data + 4
        // with 6 left.
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0)
            return {done, EIO};
        if (const int error = settle(fd, POLLOUT))
            return {done, error};
    }
    return {done, 0};
}

IoResult read_some(int fd, char* data, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, data, size);
        if (n >= 0)
            return {static_cast<std::size_t>(n), 0};
        if (const int error = settle(fd, POLLIN))
            return {0, error};
    }
}

} // namespace tlac
