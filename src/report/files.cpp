#include "files.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tlac::report {

std::string error_text(int error) {
    return std::strerror(error);
}

namespace {

int open_for_reading(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw Failure(path, error_text(errno));
    return fd;
}

std::size_t read_some(int fd, char* data, std::size_t size, const std::string& name) {
    for (;;) {
        const ssize_t got = ::read(fd, data, size);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            throw Failure(name, error_text(errno));
    }
}

void write_all(int fd, std::string_view text, const std::string& name) {
    while (!text.empty()) {
        const ssize_t put = ::write(fd, text.data(), text.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            throw Failure(name, error_text(put < 0 ? errno : ENOSPC));
        text.remove_prefix(static_cast<std::size_t>(put));
    }
}

std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

int open_descriptor(const std::string& path) {
    const int fd = open_for_reading(path);
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        throw Failure(path, error_text(EISDIR));
    }
    return fd;
}

void close_descriptor(int fd) {
    ::close(fd);
}

std::string read_file(const std::string& path) {
    InputStream in(path);
    return read_rest(in);
}

std::string read_rest(InputStream& in) {
    std::string content;
    std::size_t used = 0;
    for (;;) {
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

bool try_read_file(const std::string& path, std::string& content, std::string& reason) {
    try {
        content = read_file(path);
        return true;
    } catch (const Failure& failure) {
        reason = failure.reason;
        return false;
    }
}

InputStream::InputStream(const std::string& path)
    : fd_(path == "-" ? 0 : open_for_reading(path)), owned_(path != "-"),
      name_(path == "-" ? "standard input" : path) {
    struct stat info;
    if (::fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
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
    return read_some(fd_, data, size, name_);
}

PendingOutputs::~PendingOutputs() {
    if (committed_)
        return;
    for (const Pending& file : pending_)
        ::unlink(file.temporary.c_str());
    for (auto folder = made_folders_.rbegin(); folder != made_folders_.rend(); ++folder)
        ::rmdir(folder->c_str());
}

void PendingOutputs::make_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) {
        made_folders_.push_back(path);
        return;
    }
    const int error = errno;
    struct stat info;
    if (error == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return;
    throw Failure(path, error_text(error == EEXIST ? ENOTDIR : error));
}

void PendingOutputs::add(const std::string& path, std::string_view content) {
    const std::string folder = folder_of(path);
    std::string temporary = folder + "/.tlac-report.XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        throw Failure(path, error_text(errno));
    pending_.push_back({path, temporary});
    // mkstemp makes the file private; an output gets the mode that the umask gives any file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    try {
        write_all(fd, content, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0)
        throw Failure(path, error_text(errno));
}

void PendingOutputs::commit() {
    for (const Pending& file : pending_) {
        if (::rename(file.temporary.c_str(), file.path.c_str()) != 0)
            throw Failure(file.path, error_text(errno));
    }
    committed_ = true;
}

void write_standard_output(std::string_view text) {
    write_all(1, text, "standard output");
}

void close_standard_output() {
    if (::close(1) != 0)
        throw Failure("standard output", error_text(errno));
}

void write_standard_error(std::string_view text) {
    while (!text.empty()) {
        const ssize_t put = ::write(2, text.data(), text.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(put));
    }
}

std::string working_directory() {
    std::string path(4096, '\0');
    while (::getcwd(path.data(), path.size()) == nullptr) {
        if (errno != ERANGE)
            return ".";
        path.resize(path.size() * 2);
    }
    path.resize(std::strlen(path.c_str()));
    return path;
}

std::int64_t report_time() {
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
        char* end;
        const long long value = std::strtoll(epoch, &end, 10);
        if (*epoch && !*end)
            return value;
    }
    return static_cast<std::int64_t>(std::time(nullptr));
}

} // namespace tlac::report
