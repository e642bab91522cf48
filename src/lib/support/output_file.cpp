#include "output_file.hpp"

#include "descriptors.hpp"
#include "paths.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif

namespace tlac {

namespace {

constexpr int MOST_LINKS = 40; // as the kernel's own limit on a path's symlinks

constexpr int NOT_PROC = -1;
constexpr int NOT_OURS = -2;

// A link in /proc/self/fd or /proc/PID/fd: the descriptor of ours that it names, NOT_OURS for
// another process's, NOT_PROC for any other link. Such a link must not be followed as text:
// it reads "pipe:[123]", or a deleted file's name.
int own_descriptor(const std::string& link) {
#if defined(__linux__)
    struct statfs system;
    if (::statfs(directory_of(link).c_str(), &system) != 0 || system.f_type != 0x9fa0)
        return NOT_PROC;
#endif
    const std::string pid = "/proc/" + std::to_string(::getpid()) + "/fd/";
    std::string_view rest = link;
    bool ours = false;
    for (const std::string_view prefix :
         {std::string_view("/proc/self/fd/"), std::string_view("/proc/thread-self/fd/"),
          std::string_view(pid), std::string_view("/dev/fd/")}) {
        if (rest.starts_with(prefix)) {
            rest.remove_prefix(prefix.size());
            ours = true;
            break;
        }
    }
    if (!ours || rest.empty() || rest.size() > 9)
        return NOT_OURS;
    int fd = 0;
    for (const char c : rest) {
        if (c < '0' || c > '9')
            return NOT_OURS;
        fd = fd * 10 + (c - '0');
    }
    return ::fcntl(fd, F_GETFD) < 0 ? NOT_OURS : fd;
}

void take_identity(OutputTarget& target, const struct stat& info) {
    target.exists = true;
    target.device = info.st_dev;
    target.inode = info.st_ino;
    target.mode = info.st_mode;
    target.owner = info.st_uid;
    target.group = info.st_gid;
}

} // namespace

int locate_output(const std::string& path, OutputTarget& target) {
    target = {};
    if (path == "-") {
        target.kind = OutputTarget::Kind::descriptor;
        target.descriptor = 1;
        target.path = path;
        struct stat info;
        if (::fstat(1, &info) != 0)
            return errno;
        take_identity(target, info);
        return 0;
    }
    std::string at = path;
    for (int links = 0;; ++links) {
        struct stat info;
        if (::lstat(at.c_str(), &info) != 0) {
            if (errno != ENOENT)
                return errno;
            // A new name (a dangling symlink's target included): made in its folder.
            target.kind = OutputTarget::Kind::replace;
            target.path = at;
            char folder[PATH_MAX];
            if (::realpath(directory_of(at).c_str(), folder) == nullptr)
                return errno;
            target.identity = std::string(folder) + "/" + base_name(at);
            return 0;
        }
        if (S_ISLNK(info.st_mode)) {
            if (links == MOST_LINKS)
                return ELOOP;
            if (const int fd = own_descriptor(at); fd != NOT_PROC) {
                // Written where the descriptor writes: ours as it is, another's in place.
                target.kind =
                    fd >= 0 ? OutputTarget::Kind::descriptor : OutputTarget::Kind::in_place;
                target.descriptor = fd;
                target.path = at;
                struct stat open_file;
                if ((fd >= 0 ? ::fstat(fd, &open_file) : ::stat(at.c_str(), &open_file)) != 0)
                    return errno;
                take_identity(target, open_file);
                return S_ISDIR(open_file.st_mode) ? EISDIR : 0;
            }
            std::string text(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 0) + 256,
                             '\0');
            const ssize_t size = ::readlink(at.c_str(), text.data(), text.size());
            if (size < 0)
                return errno;
            text.resize(static_cast<std::size_t>(size));
            if (text.empty())
                return ENOENT;
            at = text[0] == '/' ? text : directory_of(at) + "/" + text;
            continue;
        }
        if (S_ISDIR(info.st_mode))
            return EISDIR;
        take_identity(target, info);
        if (S_ISREG(info.st_mode)) {
            target.kind = OutputTarget::Kind::replace;
            target.path = at;
        } else {
            target.kind = OutputTarget::Kind::in_place;
            target.path = path;
        }
        return 0;
    }
}

bool same_output(const OutputTarget& a, const OutputTarget& b) {
    if (a.exists && b.exists)
        return a.device == b.device && a.inode == b.inode;
    return !a.exists && !b.exists && a.identity == b.identity;
}

bool output_is(const OutputTarget& output, dev_t device, ino_t inode) {
    return output.exists && output.device == device && output.inode == inode;
}

OutputFile::~OutputFile() {
    discard();
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : target_(std::move(other.target_)), fd_(other.fd_), owned_(other.owned_),
      temporary_(std::move(other.temporary_)) {
    other.fd_ = -1;
    other.owned_ = false;
    other.temporary_.clear();
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        discard();
        target_ = std::move(other.target_);
        fd_ = other.fd_;
        owned_ = other.owned_;
        temporary_ = std::move(other.temporary_);
        other.fd_ = -1;
        other.owned_ = false;
        other.temporary_.clear();
    }
    return *this;
}

int OutputFile::open(const OutputTarget& target) {
    discard();
    target_ = target;
    switch (target.kind) {
    case OutputTarget::Kind::descriptor:
        fd_ = target.descriptor;
        owned_ = false;
        return 0;
    case OutputTarget::Kind::in_place: {
        // Without O_CREAT and O_TRUNC: a device or a FIFO is written, never made or emptied.
        // Without blocking, so that a FIFO that nobody reads cannot hang us: a reader that is
        // about to open it gets a moment.
        const bool fifo = S_ISFIFO(target.mode);
        int fd = -1;
        for (int tries = 0;; ++tries) {
            fd = ::open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
            if (fd >= 0 || (errno != EINTR && !(fifo && errno == ENXIO)) || tries == 50)
                break;
            ::usleep(20000);
        }
        if (fd < 0)
            return errno;
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0)
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        fd_ = fd;
        owned_ = true;
        return 0;
    }
    case OutputTarget::Kind::replace:
        break;
    }
    // A file that we may not write is not replaced either.
    if (target.exists && ::access(target.path.c_str(), W_OK) != 0)
        return errno;
    std::string name = directory_of(target.path) + "/." + base_name(target.path) + ".XXXXXX";
    if (name.size() >= PATH_MAX) // a long final name: a short temporary one
        name = directory_of(target.path) + "/.tlac.XXXXXX";
    // mkstemp: O_CREAT | O_EXCL, so never through a symlink planted under the name.
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return errno;
    fd_ = fd;
    owned_ = true;
    temporary_ = name;
    if (target.exists) {
        // A replaced file keeps its mode and, where we may, its owner.
        if (::fchown(fd, target.owner, target.group) != 0) {
            // Not ours to give away: the file becomes ours, as with any rewrite by rename.
        }
        ::fchmod(fd, target.mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    return 0;
}

int OutputFile::write(const char* data, std::size_t size) {
    if (fd_ < 0)
        return EBADF;
    return write_all(fd_, data, size).error;
}

int OutputFile::commit() {
    if (fd_ < 0)
        return EBADF;
    int error = 0;
    if (owned_ && ::close(fd_) != 0 && errno != EINTR)
        error = errno;
    fd_ = -1;
    owned_ = false;
    if (error != 0 || temporary_.empty())
        return error;
    // Something else put under the name since it was located (a device, a FIFO) is never
    // replaced.
    struct stat now;
    if (::lstat(target_.path.c_str(), &now) == 0 && !S_ISREG(now.st_mode))
        return EEXIST;
    if (::rename(temporary_.c_str(), target_.path.c_str()) != 0)
        return errno;
    temporary_.clear();
    return 0;
}

void OutputFile::discard() {
    if (fd_ >= 0 && owned_)
        ::close(fd_);
    fd_ = -1;
    owned_ = false;
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    temporary_.clear();
}

bool remove_if_regular(const std::string& path) {
    struct stat info;
    if (path.empty() || ::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return ::unlink(path.c_str()) == 0;
}

} // namespace tlac
