#include "platform.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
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

StreamFacts prepare_standard_streams() {
    // POSIX streams carry bytes untranslated: nothing to switch. Where standard output is a
    // pipe, a larger pipe buffer lets the reader drain one block while the next is filtered.
    struct stat out {};
    if (::fstat(STDOUT_FILENO, &out) != 0) {
        return {};
    }
#if defined(F_SETPIPE_SZ)
    if (S_ISFIFO(out.st_mode)) {
        ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20); // best effort: a smaller pipe still works
    }
#endif
    if (!S_ISREG(out.st_mode)) {
        return {}; // a terminal, a pipe or /dev/null is shared harmlessly
    }
    struct stat in {};
    const bool same =
        ::fstat(STDIN_FILENO, &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
    return {true, same};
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

struct Thread {
    pthread_t id;
    void (*run)(void*);
    void* argument;
};

namespace {

void* run_thread(void* thread) {
    const auto* self = static_cast<Thread*>(thread);
    self->run(self->argument);
    return nullptr;
}

} // namespace

Thread* start_thread(void (*run)(void*), void* argument) {
    auto* const thread = static_cast<Thread*>(std::malloc(sizeof(Thread)));
    if (thread == nullptr) {
        return nullptr;
    }
    thread->run = run;
    thread->argument = argument;
    // The writer needs little stack; the default 8 MiB of address space would not fit under a
    // memory limit that tlac itself fits in.
    pthread_attr_t attributes;
    bool started = false;
    if (::pthread_attr_init(&attributes) == 0) {
        ::pthread_attr_setstacksize(&attributes,
                                    std::max<std::size_t>(128 * 1024, PTHREAD_STACK_MIN));
        started = ::pthread_create(&thread->id, &attributes, run_thread, thread) == 0;
        ::pthread_attr_destroy(&attributes);
    }
    if (!started) {
        std::free(thread);
        return nullptr;
    }
    return thread;
}

void join_thread(Thread* thread) {
    ::pthread_join(thread->id, nullptr);
    std::free(thread);
}

std::string_view error_text(int error) {
    return std::strerror(error);
}

} // namespace tlac::platform
