// An LD_PRELOAD shim for the fault tests: fails, interrupts and shortens the reads of standard
// input, the writes of standard output, the polls of either and the close of standard output, on a
// schedule read from TLAC_FAULT; and can flood the process with timer signals whose handler does
// not restart system calls, so that blocking calls on pipes really return EINTR.
//
// TLAC_FAULT, the plan, is a list of items separated by ';':
//   CALL:ACTION[:PARAM...]   CALL is read, write, poll or close
//     ACTION  eintr | eagain | fail=ERRNO (EIO, ENOSPC, ENOMEM, ... or a number)
//             zero (a read or write returns 0) | short=N (at most N bytes go through)
//     PARAM   every=K   fire on every K-th call that the rule sees (default 1)
//             times=K   fire at most K times
//             after=N   see calls only once N bytes have gone through; a call that would
//                       cross N is cut to end there
//   timer=USEC               a SIGALRM every USEC microseconds, handler without SA_RESTART
// The rules of a call apply in order: each that fires shortens it, up to the first that fails it
// or makes it return zero. A failed close still closes, as on Linux.
//
// TLAC_FAULT_LOG names a file that gets one line of counts at exit:
//   injected=N eintr=N eagain=N signals=N read=BYTES written=BYTES
// (eintr and eagain count what the real calls returned, not what was injected).
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

namespace {

using ReadFn = ssize_t (*)(int, void*, size_t);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using PollFn = int (*)(pollfd*, nfds_t, int);
using CloseFn = int (*)(int);

ReadFn real_read;
WriteFn real_write;
PollFn real_poll;
CloseFn real_close;

enum class Call { read, write, poll, close };
enum class Action { fail, zero, shorten };

struct Rule {
    Call call = Call::read;
    Action action = Action::fail;
    int error = 0;
    size_t limit = 0; // for shorten
    unsigned long every = 1;
    unsigned long times = ULONG_MAX;
    unsigned long long after = 0;
    unsigned long seen = 0;
    unsigned long fired = 0;
};

constexpr int MAX_RULES = 16;
Rule rules[MAX_RULES];
int rule_count = 0;
bool active = false;

std::atomic<unsigned long> injected{0};
std::atomic<unsigned long> real_eintr{0};
std::atomic<unsigned long> real_eagain{0};
std::atomic<unsigned long> signals{0};
std::atomic<unsigned long long> bytes_read{0};
std::atomic<unsigned long long> bytes_written{0};

void resolve() {
    if (real_read == nullptr) {
        real_read = reinterpret_cast<ReadFn>(dlsym(RTLD_NEXT, "read"));
        real_write = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
        real_poll = reinterpret_cast<PollFn>(dlsym(RTLD_NEXT, "poll"));
        real_close = reinterpret_cast<CloseFn>(dlsym(RTLD_NEXT, "close"));
    }
}

void say(const char* text) {
    resolve();
    const size_t n = std::strlen(text);
    size_t done = 0;
    while (done < n) {
        const ssize_t w = real_write(STDERR_FILENO, text + done, n - done);
        if (w <= 0 && errno != EINTR) {
            return;
        }
        done += w > 0 ? static_cast<size_t>(w) : 0;
    }
}

// A plan that does not parse must not run as if it had no faults in it.
[[noreturn]] void bad_plan(const char* item) {
    char line[256];
    std::snprintf(line, sizeof line, "fault_shim: bad TLAC_FAULT item '%s'\n", item);
    say(line);
    _exit(99);
}

bool parse_number(const char* text, unsigned long long& value) {
    if (*text < '0' || *text > '9') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text, &end, 10);
    return errno == 0 && *end == '\0';
}

int parse_errno(const char* name) {
    static const struct {
        const char* name;
        int value;
    } known[] = {{"EINTR", EINTR},   {"EAGAIN", EAGAIN}, {"EIO", EIO},     {"ENOSPC", ENOSPC},
                 {"ENOMEM", ENOMEM}, {"EPIPE", EPIPE},   {"EBADF", EBADF}, {"EDQUOT", EDQUOT}};
    for (const auto& k : known) {
        if (std::strcmp(name, k.name) == 0) {
            return k.value;
        }
    }
    unsigned long long n = 0;
    return parse_number(name, n) && n > 0 && n < 4096 ? static_cast<int>(n) : 0;
}

void parse_rule(char* item, const char* whole) {
    if (rule_count == MAX_RULES) {
        bad_plan(whole);
    }
    Rule rule;
    char* save = nullptr;
    const char* call = strtok_r(item, ":", &save);
    if (call == nullptr) {
        bad_plan(whole);
    }
    if (std::strcmp(call, "read") == 0) {
        rule.call = Call::read;
    } else if (std::strcmp(call, "write") == 0) {
        rule.call = Call::write;
    } else if (std::strcmp(call, "poll") == 0) {
        rule.call = Call::poll;
    } else if (std::strcmp(call, "close") == 0) {
        rule.call = Call::close;
    } else {
        bad_plan(whole);
    }
    const char* action = strtok_r(nullptr, ":", &save);
    if (action == nullptr) {
        bad_plan(whole);
    }
    unsigned long long n = 0;
    if (std::strcmp(action, "eintr") == 0) {
        rule.error = EINTR;
    } else if (std::strcmp(action, "eagain") == 0) {
        rule.error = EAGAIN;
    } else if (std::strncmp(action, "fail=", 5) == 0) {
        rule.error = parse_errno(action + 5);
        if (rule.error == 0) {
            bad_plan(whole);
        }
    } else if (std::strcmp(action, "zero") == 0) {
        rule.action = Action::zero;
    } else if (std::strncmp(action, "short=", 6) == 0 && parse_number(action + 6, n) && n > 0) {
        rule.action = Action::shorten;
        rule.limit = n;
    } else {
        bad_plan(whole);
    }
    while (const char* param = strtok_r(nullptr, ":", &save)) {
        if (std::strncmp(param, "every=", 6) == 0 && parse_number(param + 6, n) && n > 0) {
            rule.every = n;
        } else if (std::strncmp(param, "times=", 6) == 0 && parse_number(param + 6, n)) {
            rule.times = n;
        } else if (std::strncmp(param, "after=", 6) == 0 && parse_number(param + 6, n)) {
            rule.after = n;
        } else {
            bad_plan(whole);
        }
    }
    rules[rule_count++] = rule;
}

void on_timer(int) {
    signals.fetch_add(1, std::memory_order_relaxed);
}

void start_timer(const char* item) {
    unsigned long long usec = 0;
    if (!parse_number(item + 6, usec) || usec == 0 || usec >= 1000000) {
        bad_plan(item);
    }
    struct sigaction action {};
    action.sa_handler = on_timer;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocked read or write returns EINTR
    sigaction(SIGALRM, &action, nullptr);
    itimerval timer{};
    timer.it_interval.tv_usec = static_cast<suseconds_t>(usec);
    timer.it_value.tv_usec = static_cast<suseconds_t>(usec);
    setitimer(ITIMER_REAL, &timer, nullptr);
}

__attribute__((constructor)) void start() {
    resolve();
    const char* plan = std::getenv("TLAC_FAULT");
    if (plan == nullptr) {
        return;
    }
    active = true;
    char copy[1024];
    if (std::strlen(plan) >= sizeof copy) {
        bad_plan("(too long)");
    }
    std::strcpy(copy, plan);
    char* save = nullptr;
    for (char* item = strtok_r(copy, ";", &save); item != nullptr;
         item = strtok_r(nullptr, ";", &save)) {
        char whole[sizeof copy];
        std::strcpy(whole, item);
        if (std::strncmp(item, "timer=", 6) == 0) {
            start_timer(item);
        } else {
            parse_rule(item, whole);
        }
    }
}

__attribute__((destructor)) void finish() {
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    const char* path = std::getenv("TLAC_FAULT_LOG");
    if (!active || path == nullptr) {
        return;
    }
    char line[256];
    const int n = std::snprintf(line, sizeof line,
                                "injected=%lu eintr=%lu eagain=%lu signals=%lu read=%llu "
                                "written=%llu\n",
                                injected.load(), real_eintr.load(), real_eagain.load(),
                                signals.load(), bytes_read.load(), bytes_written.load());
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = real_write(fd, line + done, static_cast<size_t>(n - done));
            if (w <= 0 && errno != EINTR) {
                break;
            }
            done += w > 0 ? w : 0;
        }
        real_close(fd);
    }
}

// What happens to one call: it fails with `error`, returns zero, or goes through with at most
// `size` bytes.
struct Decision {
    int error = 0;
    bool zero = false;
    size_t size = 0;
};

Decision decide(Call call, size_t size, unsigned long long done) {
    Decision d;
    d.size = size;
    for (int i = 0; i < rule_count; ++i) {
        Rule& rule = rules[i];
        if (rule.call != call) {
            continue;
        }
        if (done < rule.after) {
            if (d.size > rule.after - done) {
                d.size = static_cast<size_t>(rule.after - done);
            }
            continue;
        }
        ++rule.seen;
        if (rule.seen % rule.every != 0 || rule.fired >= rule.times) {
            continue;
        }
        ++rule.fired;
        injected.fetch_add(1, std::memory_order_relaxed);
        switch (rule.action) {
        case Action::fail:
            d.error = rule.error;
            return d;
        case Action::zero:
            d.zero = true;
            return d;
        case Action::shorten:
            if (d.size > rule.limit) {
                d.size = rule.limit;
            }
            break;
        }
    }
    return d;
}

void note_error(int error) {
    if (error == EINTR) {
        real_eintr.fetch_add(1, std::memory_order_relaxed);
    } else if (error == EAGAIN || error == EWOULDBLOCK) {
        real_eagain.fetch_add(1, std::memory_order_relaxed);
    }
}

} // namespace

extern "C" {

ssize_t read(int fd, void* data, size_t size) {
    resolve();
    if (!active || fd != STDIN_FILENO) {
        return real_read(fd, data, size);
    }
    const Decision d = decide(Call::read, size, bytes_read.load());
    if (d.error != 0) {
        errno = d.error;
        return -1;
    }
    if (d.zero) {
        return 0;
    }
    const ssize_t n = real_read(fd, data, d.size);
    if (n > 0) {
        bytes_read.fetch_add(static_cast<unsigned long long>(n));
    } else if (n < 0) {
        note_error(errno);
    }
    return n;
}

ssize_t __read_chk(int fd, void* data, size_t size, size_t) {
    return read(fd, data, size);
}

ssize_t write(int fd, const void* data, size_t size) {
    resolve();
    if (!active || fd != STDOUT_FILENO) {
        return real_write(fd, data, size);
    }
    const Decision d = decide(Call::write, size, bytes_written.load());
    if (d.error != 0) {
        errno = d.error;
        return -1;
    }
    if (d.zero) {
        return 0;
    }
    const ssize_t n = real_write(fd, data, d.size);
    if (n > 0) {
        bytes_written.fetch_add(static_cast<unsigned long long>(n));
    } else if (n < 0) {
        note_error(errno);
    }
    return n;
}

int poll(pollfd* fds, nfds_t count, int timeout) {
    resolve();
    if (!active || count != 1 || (fds[0].fd != STDIN_FILENO && fds[0].fd != STDOUT_FILENO)) {
        return real_poll(fds, count, timeout);
    }
    const Decision d = decide(Call::poll, 0, 0);
    if (d.error != 0) {
        errno = d.error;
        return -1;
    }
    const int n = real_poll(fds, count, timeout);
    if (n < 0) {
        note_error(errno);
    }
    return n;
}

int close(int fd) {
    resolve();
    if (!active || fd != STDOUT_FILENO) {
        return real_close(fd);
    }
    const int n = real_close(fd);
    const Decision d = decide(Call::close, 0, 0);
    if (d.error != 0) {
        errno = d.error;
        return -1;
    }
    return n;
}

} // extern "C"
