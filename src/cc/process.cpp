/*
 * Starts child programs and wraps the POSIX file calls needed around them. run and capture both go
 * through spawn, which takes its argument array from c_argv, and through wait_for, which collects
 * the child and folds the way it ended into one int. Failures come back as -1, false, an empty
 * string or nullopt, and where cleanup follows a failed call, errno is often saved across it so
 * that the caller can still report the cause.
 */
#include "process.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tlac_cc {
namespace {

// The pointers lead into the strings of ARGV, which must outlive the result unchanged. The closing
// null is how the exec family finds the end of the list.
std::vector<char*> c_argv(const Args& argv) {
    std::vector<char*> out;
    out.reserve(argv.size() + 1);
    for (const auto& a : argv)
        out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// Returns the exit status, or 128 plus the signal number as shells do: a child killed by SIGKILL
// (9) gives 137. A wait cut short by a signal is taken up again; -1 means that the wait itself
// failed.
int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// Starts argv with the given file actions; the pid, or -1 with errno set.
pid_t spawn(const Args& argv, posix_spawn_file_actions_t* actions) {
    pid_t pid = -1;
    auto args = c_argv(argv);
    int error = posix_spawnp(&pid, args[0], actions, nullptr, args.data(), environ);
    // posix_spawnp returns its error code rather than setting errno, so it is copied there for the
    // callers.
    if (error != 0) {
        errno = error;
        return -1;
    }
    return pid;
}

} // namespace

int run(const Args& argv, const Streams& streams) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A stream without a name is left alone, and the child shares ours. The mode 0600 matters only
    // when the open creates the file.
    if (!streams.in.empty())
        posix_spawn_file_actions_addopen(&actions, 0, streams.in.c_str(), O_RDONLY, 0);
    if (!streams.out.empty())
        posix_spawn_file_actions_addopen(
            &actions, 1, streams.out.c_str(),
            O_WRONLY | O_CREAT | (streams.append_out ? O_APPEND : O_TRUNC), 0600);
    if (!streams.err.empty())
        posix_spawn_file_actions_addopen(&actions, 2, streams.err.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = spawn(argv, &actions);
    // Destroying the actions may change errno, so the result of spawn is kept first.
    int saved = errno;
    posix_spawn_file_actions_destroy(&actions);
    if (pid < 0) {
        errno = saved;
        return -1;
    }
    return wait_for(pid);
}

std::optional<std::string> capture(const Args& argv) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child; only the copy made on descriptor 1
    // survives there.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = spawn(argv, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // Our write end must go before the loop: while it is open, read would never see the end of the
    // pipe. If spawn failed, no writer is left and the loop ends at once.
    close(fds[1]);
    std::string out;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0)
            out.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(fds[0]);
    // The wait comes after the reading, since a child with more output than the pipe holds would
    // block until someone reads it. Output of a child that fails is dropped.
    if (pid < 0 || wait_for(pid) != 0)
        return std::nullopt;
    return out;
}

// Returns only if the program could not be started, with errno set by execvp.
void exec(const Args& argv) {
    auto args = c_argv(argv);
    execvp(args[0], args.data());
}

std::string find_program(const std::string& name) {
    if (name.empty())
        return {};
    if (name.find('/') != std::string::npos)
        return access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (;;) {
        auto colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        // An empty entry of PATH means the current folder: "/a::/b" tries /a, then ".", then /b.
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        // Folders usually pass the X_OK test as well, so they are ruled out separately.
        if (access(candidate.c_str(), X_OK) == 0 && !is_directory(candidate))
            return candidate;
        if (colon == std::string_view::npos)
            return {};
        rest.remove_prefix(colon + 1);
    }
}

std::string self_path() {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    // readlink writes no closing null, so the length comes from its result.
    return std::string(buffer, static_cast<size_t>(n));
}

bool is_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "/usr/bin" gives "/usr", "/usr" gives "/", and a bare name gives ".".
std::string directory_of(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string make_temporary_directory(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + ".XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        return {};
    return buffer.data();
}

// Deletes only the entries directly inside; it does not go down into subfolders, and rmdir leaves
// a folder that still holds one.
void remove_temporary_directory(const std::string& path) {
    if (path.empty())
        return;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                unlink((path + "/" + name).c_str());
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

// An empty file gives an empty string; nullopt means that the open or a read failed, with errno
// telling why.
std::optional<std::string> read_file(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string out;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            int saved = errno;
            close(fd);
            errno = saved;
            return std::nullopt;
        }
    }
    close(fd);
    return out;
}

bool write_file(const std::string& path, const std::string& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    // write may take only part of the bytes, so each round goes on from what is done.
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            int saved = errno;
            close(fd);
            errno = saved;
            return false;
        }
    }
    // Some file systems report a failed write only at close, so its result counts too.
    return close(fd) == 0;
}

std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> out;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (is_file(folder + "/" + name))
                out.push_back(name);
        }
        closedir(dir);
    }
    // readdir gives no fixed order; sorting makes the result repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

// The empty file is left in place to hold its name, and the caller has to remove it.
std::string make_temporary_file(const std::string& folder, const std::string& prefix) {
    std::string name = folder + "/" + prefix + ".XXXXXX";
    int fd = mkstemp(name.data());
    if (fd < 0)
        return {};
    close(fd);
    return name;
}

bool make_directories(const std::string& path) {
    if (path.empty() || is_directory(path))
        return true;
    // Parents are made first. The recursion ends at a folder that exists: "a/b" leads to "a", then
    // to ".".
    auto parent = directory_of(path);
    if (parent != path && !make_directories(parent))
        return false;
    // EEXIST covers another process that makes the same folder between the check and mkdir.
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string error_text(int error) {
    return std::strerror(error);
}

} // namespace tlac_cc
