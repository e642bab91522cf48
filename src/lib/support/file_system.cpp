/*
 * Asks the system about a path afresh at each call and keeps no state of its own between calls.
 * Whole-file reads and writes loop through read_some and write_all. replace_file is built from
 * make_temporary_file, write_file and a rename, and make_directories calls itself for the parent
 * first. Where a failed step is followed by cleaning up, its error is saved and put back into
 * errno, since close or unlink may overwrite it.
 */
#include "file_system.hpp"

#include "descriptors.hpp"
#include "paths.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tlac {

bool is_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_executable(const std::string& path) {
    return ::access(path.c_str(), X_OK) == 0;
}

bool is_private_folder(const std::string& path) {
    struct stat st;
    // The mask 022 picks the write bits of group and others: mode 0755 passes, while 0775 leaves
    // 020 and fails.
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 022) == 0;
}

std::string file_stamp(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return std::to_string(st.st_size) + ":" + std::to_string(st.st_mtime);
}

unsigned user_id() {
    return ::getuid();
}

std::optional<std::string> read_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string out;
    char buffer[65536];
    for (;;) {
        const IoResult got = read_some(fd, buffer, sizeof buffer);
        if (got.error != 0) {
            ::close(fd);
            errno = got.error;
            return std::nullopt;
        }
        if (got.count == 0)
            break;
        out.append(buffer, got.count);
    }
    ::close(fd);
    return out;
}

bool write_file(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (const int error = write_all(fd, bytes.data(), bytes.size()).error) {
        ::close(fd);
        errno = error;
        return false;
    }
    // Some file systems report a failed write only at close, so its result decides the outcome.
    return ::close(fd) == 0;
}

bool replace_file(const std::string& path, const std::string& bytes) {
    // The temporary goes into the same folder because rename cannot move a file from one file
    // system to another.
    const std::string partial =
        make_temporary_file(directory_of(path), std::string(".").append(base_name(path)));
    if (partial.empty())
        return false;
    // The order matters: the bytes are written and the file closed before the rename, and a failed
    // write skips the rename, so PATH keeps its old content.
    if (!write_file(partial, bytes) || std::rename(partial.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(partial.c_str());
        errno = error;
        return false;
    }
    return true;
}

std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> out;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            // The test follows symlinks, so a link to a regular file is listed too, while "." and
            // ".." drop out as folders.
            if (is_file(folder + "/" + name))
                out.push_back(name);
        }
        ::closedir(dir);
    }
    // readdir gives names in no set order; sorting makes the result repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

bool make_directories(const std::string& path) {
    if (path.empty() || is_directory(path))
        return true;
    const std::string parent = directory_of(path);
    // A path that is its own parent ends the recursion here instead of calling itself forever.
    if (parent != path && !make_directories(parent))
        return false;
    // Another process may make the folder after the check above, so EEXIST counts as success.
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string make_temporary_directory(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR is treated like an unset one. mkdtemp replaces the six X in place, so the
    // string then holds the real name.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + ".XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return {};
    return pattern;
}

void remove_temporary_directory(const std::string& path) {
    if (path.empty())
        return;
    if (DIR* dir = ::opendir(path.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                ::unlink((path + "/" + name).c_str());
        }
        ::closedir(dir);
    }
    ::rmdir(path.c_str());
}

std::string make_temporary_file(const std::string& folder, const std::string& prefix) {
    std::string name = folder + "/" + prefix + ".XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return {};
    ::close(fd);
    return name;
}

std::string working_directory() {
    std::string path(4096, '\0');
    // ERANGE means that the name did not fit: 4096 bytes become 8192, and so on until it does.
    while (::getcwd(path.data(), path.size()) == nullptr) {
        if (errno != ERANGE)
            return ".";
        path.resize(path.size() * 2);
    }
    // Cuts the string at the terminator that getcwd wrote, dropping the unused zeros behind it.
    path.resize(std::strlen(path.c_str()));
    return path;
}

} // namespace tlac
