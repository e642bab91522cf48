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

// SIGINT and SIGQUIT ignored for as long as it lives, and then as they were. Made before the
// child is started, so that a signal sent as it starts does not end us; the child gets them back
// as they were (default, unless we were started with them ignored).
class SignalsToChild {
  public:
    SignalsToChild() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGINT, &ignore, &interrupt_);
        ::sigaction(SIGQUIT, &ignore, &quit_);
    }
    ~SignalsToChild() {
        ::sigaction(SIGINT, &interrupt_, nullptr);
        ::sigaction(SIGQUIT, &quit_, nullptr);
    }
    SignalsToChild(const SignalsToChild&) = delete;
    SignalsToChild& operator=(const SignalsToChild&) = delete;

    // The signals that the child must have at their default again.
    sigset_t child_defaults() const {
        sigset_t set;
        sigemptyset(&set);
        if (interrupt_.sa_handler != SIG_IGN)
            sigaddset(&set, SIGINT);
        if (quit_.sa_handler != SIG_IGN)
            sigaddset(&set, SIGQUIT);
        return set;
    }

  private:
    struct sigaction interrupt_ {};
    struct sigaction quit_ {};
};

// Starts argv with the given file actions, its SIGINT and SIGQUIT as SIGNALS had them; the pid,
// or -1 with errno set.
pid_t spawn(const Args& argv, posix_spawn_file_actions_t* actions, const SignalsToChild& signals) {
    posix_spawnattr_t attributes;
    if (const int error = ::posix_spawnattr_init(&attributes)) {
        errno = error;
        return -1;
    }
    const sigset_t defaults = signals.child_defaults();
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    auto args = c_argv(argv);
    const int error = ::posix_spawnp(&pid, args[0], actions, &attributes, args.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return pid;
}

ChildEnd wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return {};
    if (WIFEXITED(status))
        return {WEXITSTATUS(status), 0};
    if (WIFSIGNALED(status))
        return {128 + WTERMSIG(status), WTERMSIG(status)};
    return {};
}

// Spawns and waits under the one signal policy.
ChildEnd spawn_and_wait(const Args& argv, posix_spawn_file_actions_t* actions) {
    const SignalsToChild waiting;
    const pid_t pid = spawn(argv, actions, waiting);
    if (pid < 0)
        return {};
    return wait_for(pid);
}

} // namespace

int run(const Args& argv, const Streams& streams) {
    return run_to_end(argv, streams).status;
}

ChildEnd run_to_end(const Args& argv, const Streams& streams) {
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
    // A dup2 onto itself clears close-on-exec in the child only (glibc 2.29 on, POSIX 2024).
    if (streams.handed_down >= 0)
        ::posix_spawn_file_actions_adddup2(&actions, streams.handed_down, streams.handed_down);
    const ChildEnd end = spawn_and_wait(argv, &actions);
    const int saved = errno;
    ::posix_spawn_file_actions_destroy(&actions);
    errno = saved;
    return end;
}

std::optional<std::string> capture(const Args& argv) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const SignalsToChild waiting;
    const pid_t pid = spawn(argv, &actions, waiting);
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
    if (wait_for(pid).status != 0)
        return std::nullopt;
    return out;
}

void exec(const Args& argv) {
    auto args = c_argv(argv);
    ::execvp(args[0], args.data());
}

int exit_like(const ChildEnd& end) {
    if (end.signal != 0) {
        std::signal(end.signal, SIG_DFL);
        std::raise(end.signal);
    }
    return end.status;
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
