#include "processes.hpp"

#include "descriptors.hpp"
#include "file_system.hpp"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tlac {
namespace {

std::vector<char*> c_argv(const Args& argv) {
    std::vector<char*> out;
    out.reserve(argv.size() + 1);
    for (const auto& a : argv)
        out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// SIGINT and SIGQUIT ignored for as long as it lives, and then as they were.
class SignalsToChild {
  public:
    SignalsToChild() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGINT, &ignore, &interrupt_);
        ::sigaction(SIGQUIT, &ignore, &quit_);
        sigemptyset(&defaults_);
        if (interrupt_.sa_handler == SIG_DFL)
            sigaddset(&defaults_, SIGINT);
        if (quit_.sa_handler == SIG_DFL)
            sigaddset(&defaults_, SIGQUIT);
    }
    ~SignalsToChild() {
        ::sigaction(SIGINT, &interrupt_, nullptr);
        ::sigaction(SIGQUIT, &quit_, nullptr);
    }
    // The signals whose action was the default one, for the child to have again.
    const sigset_t* defaults() const { return &defaults_; }
    SignalsToChild(const SignalsToChild&) = delete;
    SignalsToChild& operator=(const SignalsToChild&) = delete;

  private:
    struct sigaction interrupt_ {};
    struct sigaction quit_ {};
    sigset_t defaults_{};
};

// Starts argv with the given file actions, the signals of `defaults` (if any) at their default
// action; the pid, or -1 with errno set.
pid_t spawn(const Args& argv, posix_spawn_file_actions_t* actions,
            const sigset_t* defaults = nullptr) {
    pid_t pid = -1;
    auto args = c_argv(argv);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    if (defaults != nullptr) {
        ::posix_spawnattr_setsigdefault(&attributes, defaults);
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }
    const int error = ::posix_spawnp(&pid, args[0], actions, &attributes, args.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// Spawns and waits under the one signal policy. The signals are ignored before the spawn, so that
// an interrupt the child sends at once cannot end us first; the child gets back the actions we had.
int spawn_and_wait(const Args& argv, posix_spawn_file_actions_t* actions) {
    SignalsToChild waiting;
    const pid_t pid = spawn(argv, actions, waiting.defaults());
    if (pid < 0)
        return -1;
    return wait_for(pid);
}

} // namespace

int run(const Args& argv, const Streams& streams) {
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (!streams.in.empty())
        ::posix_spawn_file_actions_addopen(&actions, 0, streams.in.c_str(), O_RDONLY, 0);
    if (!streams.out.empty())
        ::posix_spawn_file_actions_addopen(
            &actions, 1, streams.out.c_str(),
            O_WRONLY | O_CREAT | (streams.append_out ? O_APPEND : O_TRUNC), 0600);
    if (!streams.err.empty())
        ::posix_spawn_file_actions_addopen(&actions, 2, streams.err.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int status = spawn_and_wait(argv, &actions);
    const int saved = errno;
    ::posix_spawn_file_actions_destroy(&actions);
    errno = saved;
    return status;
}

std::optional<std::string> capture(const Args& argv) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const pid_t pid = spawn(argv, &actions);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    for (;;) {
        const IoResult got = read_some(fds[0], buffer, sizeof buffer);
        if (got.error != 0 || got.count == 0)
            break;
        out.append(buffer, got.count);
    }
    ::close(fds[0]);
    if (pid < 0)
        return std::nullopt;
    SignalsToChild waiting;
    if (wait_for(pid) != 0)
        return std::nullopt;
    return out;
}

void exec(const Args& argv) {
    auto args = c_argv(argv);
    ::execvp(args[0], args.data());
}

int exit_like(int status) {
    if (status > 128 && status < 128 + NSIG) {
        const int signal = status - 128;
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    return status;
}

std::string find_program(const std::string& name) {
    if (name.empty())
        return {};
    if (name.find('/') != std::string::npos)
        return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (;;) {
        const auto colon = rest.find(':');
        const std::string dir(rest.substr(0, colon));
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0 && !is_directory(candidate))
            return candidate;
        if (colon == std::string_view::npos)
            return {};
        rest.remove_prefix(colon + 1);
    }
}

std::string self_path() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

} // namespace tlac
