#include "platform.hpp"

#include "byte_scan.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <process.h>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace tlac::platform {

namespace {

constexpr int STDIN_FD = 0;
constexpr int STDOUT_FD = 1;
constexpr int STDERR_FD = 2;

// One call moves at most INT_MAX bytes.
unsigned chunk(std::size_t size) {
    return static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX));
}

IoResult write_raw(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const int n = ::_write(fd, data + done, chunk(size - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return {done, errno};
        }
        if (n == 0) {
            return {done, EIO}; // no progress, and trying again would spin
        }
        done += static_cast<std::size_t>(n);
    }
    return {done, 0};
}

// Of `data`, how many bytes have their translation wholly within its first `written` bytes.
std::size_t bytes_behind(const char* data, std::size_t written) {
    std::size_t count = 0;
    for (std::size_t out = 0;; ++count) {
        out += data[count] == '\n' ? 2 : 1;
        if (out > written) {
            return count;
        }
    }
}

// The bytes the C runtime's text mode would write, every LF as CR LF and nothing else changed,
// but through `buffer` in writes as large as it is, rather than the runtime's small ones. The
// count is of the caller's bytes.
IoResult write_text(int fd, const char* data, std::size_t size, char* buffer,
                    std::size_t capacity) {
    std::size_t done = 0;
    while (done < size) {
        std::size_t used = 0;
        std::size_t taken = done;
        // 64 bytes at a time. Every run up to a line feed is copied as a whole piece's worth, a
        // fixed-size copy (a few vector moves, no call and no branch on its length) that reads
        // and writes past the run: so the input must hold two pieces, and the buffer room for a
        // piece that is all line feeds and a piece more.
        while (size - taken >= 2 * LINE_FEED_SPAN && capacity - used >= 3 * LINE_FEED_SPAN) {
            const char* piece = data + taken;
            char* out = buffer + used;
            std::size_t start = 0;
            for (std::uint64_t feeds = line_feed_mask(piece); feeds != 0; feeds &= feeds - 1) {
                const auto lf = static_cast<std::size_t>(std::countr_zero(feeds));
                std::memcpy(out, piece + start, LINE_FEED_SPAN);
                out += lf - start;
                out[0] = '\r';
                out[1] = '\n';
                out += 2;
                start = lf + 1;
            }
            std::memcpy(out, piece + start, LINE_FEED_SPAN);
            out += LINE_FEED_SPAN - start;
            used = static_cast<std::size_t>(out - buffer);
            taken += LINE_FEED_SPAN;
        }
        // The rest of the input, or of the buffer, a byte at a time.
        while (taken < size && capacity - used >= 2) {
            const char c = data[taken++];
            if (c == '\n') {
                buffer[used++] = '\r';
            }
            buffer[used++] = c;
        }
        const IoResult written = write_raw(fd, buffer, used);
        if (written.error != 0) {
            return {done + bytes_behind(data + done, written.count), written.error};
        }
        done = taken;
    }
    return {done, 0};
}

// Large enough that a 1 MiB output buffer goes out in a handful of writes. Standard output has
// one writer at a time (the filter, or the background writer on its behalf): one buffer will do.
constexpr std::size_t OUTPUT_TEXT_BUFFER_SIZE = 256 * 1024;
char output_text_buffer[OUTPUT_TEXT_BUFFER_SIZE];

} // namespace

namespace {

// Both handles name the same file on a disk (a console, a pipe or NUL never counts).
bool same_disk_file(HANDLE a, HANDLE b) {
    if (::GetFileType(a) != FILE_TYPE_DISK || ::GetFileType(b) != FILE_TYPE_DISK) {
        return false;
    }
    // The 128-bit file id, where the system has it (Windows 8 on; Wine too), else the 64-bit
    // index of older systems.
    FILE_ID_INFO x{};
    FILE_ID_INFO y{};
    if (::GetFileInformationByHandleEx(a, FileIdInfo, &x, sizeof x) &&
        ::GetFileInformationByHandleEx(b, FileIdInfo, &y, sizeof y)) {
        return x.VolumeSerialNumber == y.VolumeSerialNumber &&
               std::memcmp(&x.FileId, &y.FileId, sizeof x.FileId) == 0;
    }
    BY_HANDLE_FILE_INFORMATION old_x{};
    BY_HANDLE_FILE_INFORMATION old_y{};
    return ::GetFileInformationByHandle(a, &old_x) && ::GetFileInformationByHandle(b, &old_y) &&
           old_x.dwVolumeSerialNumber == old_y.dwVolumeSerialNumber &&
           old_x.nFileIndexHigh == old_y.nFileIndexHigh &&
           old_x.nFileIndexLow == old_y.nFileIndexLow;
}

} // namespace

StreamFacts prepare_standard_streams() {
    // All three in binary mode: input as raw bytes (CRs and 0x1A are data), and the line ends of
    // output and errors written by tlac itself, in fewer, larger writes than the runtime's.
    ::_setmode(STDIN_FD, _O_BINARY);
    ::_setmode(STDOUT_FD, _O_BINARY);
    ::_setmode(STDERR_FD, _O_BINARY);
    const auto in = reinterpret_cast<HANDLE>(::_get_osfhandle(STDIN_FD));
    const auto out = reinterpret_cast<HANDLE>(::_get_osfhandle(STDOUT_FD));
    // One thread: a writer thread is not measured to pay here.
    return {false, same_disk_file(in, out)};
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
    return write_text(STDOUT_FD, data, size, output_text_buffer, OUTPUT_TEXT_BUFFER_SIZE);
}

int close_standard_output() {
    if (::_close(STDOUT_FD) != 0) {
        return errno;
    }
    return 0;
}

void write_standard_error(std::string_view text) {
    // Messages are short: a buffer of their own, so that they never touch the output's.
    std::array<char, 1024> buffer;
    write_text(STDERR_FD, text.data(), text.size(), buffer.data(), buffer.size());
}

struct Thread {
    HANDLE handle;
    void (*run)(void*);
    void* argument;
};

namespace {

unsigned __stdcall run_thread(void* thread) {
    const auto* self = static_cast<Thread*>(thread);
    self->run(self->argument);
    return 0;
}

} // namespace

Thread* start_thread(void (*run)(void*), void* argument) {
    auto* const thread = static_cast<Thread*>(std::malloc(sizeof(Thread)));
    if (thread == nullptr) {
        return nullptr;
    }
    thread->run = run;
    thread->argument = argument;
    // _beginthreadex rather than CreateThread, so that the C runtime is set up for the thread.
    const std::uintptr_t handle = ::_beginthreadex(nullptr, 128 * 1024, run_thread, thread,
                                                   STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (handle == 0) {
        std::free(thread);
        return nullptr;
    }
    thread->handle = reinterpret_cast<HANDLE>(handle);
    return thread;
}

void join_thread(Thread* thread) {
    ::WaitForSingleObject(thread->handle, INFINITE);
    ::CloseHandle(thread->handle);
    std::free(thread);
}

std::string_view error_text(int error) {
    return std::strerror(error);
}

} // namespace tlac::platform
