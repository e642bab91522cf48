/*
 * Turns a failed open or read into a thrown Failure that carries the input's name. open_descriptor
 * and the InputStream constructor look for a folder right after opening, since the system opens
 * one for reading and only a later read would fail. read_rest calls InputStream::read until it
 * returns zero.
 */
#include "input_file.hpp"

#include "descriptors.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace tlac {

namespace {

int opened(const std::string& path) {
    const int fd = open_for_reading(path);
    if (fd < 0)
        throw Failure(path, error_text(errno));
    return fd;
}

bool is_folder(int fd) {
    struct stat info;
    return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

int open_descriptor(const std::string& path) {
    const int fd = opened(path);
    if (is_folder(fd)) {
        ::close(fd);
        throw Failure(path, error_text(EISDIR));
    }
    return fd;
}

InputStream::InputStream(const std::string& path)
    : fd_(path == "-" ? 0 : opened(path)), owned_(path != "-"),
      name_(path == "-" ? "standard input" : path) {
    // A constructor that throws never gets its destructor run, so an owned descriptor is closed
    // here by hand.
    if (is_folder(fd_)) {
        if (owned_)
            ::close(fd_);
        throw Failure(name_, error_text(EISDIR));
    }
}

InputStream::~InputStream() {
    if (owned_)
        ::close(fd_);
}

std::optional<std::uint64_t> InputStream::regular_size() const {
    struct stat info;
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

std::size_t InputStream::read(char* data, std::size_t size) {
    const IoResult got = read_some(fd_, data, size);
    if (got.error != 0)
        throw Failure(name_, error_text(got.error));
    return got.count;
}

std::string read_rest(InputStream& in) {
    std::string content;
    std::size_t used = 0;
    for (;;) {
        // Keeps at least 65536 bytes free, so a read never asks for zero bytes and mistakes the
        // answer for the end. The size goes from 0 to 65536, then to 196608.
        if (content.size() - used < 65536)
            content.resize(content.size() * 2 + 65536);
        const std::size_t got = in.read(content.data() + used, content.size() - used);
        if (got == 0)
            break;
        used += got;
    }
    content.resize(used);
    return content;
}

} // namespace tlac
