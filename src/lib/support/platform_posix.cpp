#include "platform.hpp"

#include "descriptors.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tlac::platform {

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
    return read_some(STDIN_FILENO, data, size);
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
