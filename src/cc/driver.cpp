#include "driver.hpp"

#include "invocation.hpp"
#include "locate.hpp"
#include "probe.hpp"
#include "runtime.hpp"
#include "target.hpp"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tlac_cc {
namespace {

constexpr std::string_view usage =
    "usage: tlac-cc [--step | --count | --hit] [--before] [--] COMPILER ARGS...\n"
    "Runs COMPILER ARGS with every assembly it assembles traced by tlac and the trace kit.\n"
    "  --step    a line on standard error for every step (the kit's step form)\n"
    "  --count   a 64-bit count for every trace point, written to a counts file at exit\n"
    "  --hit     one byte for every trace point: reached or not\n"
    "  --before  the trace point before each instruction, not after it\n"
    "Without a form option, TLAC_CC_FORM (step, count or hit) chooses; the default is count.\n"
    "TLAC_CC_BEFORE=1 is --before. See tlac-cc(1).\n";

void say(const std::string& text) {
    std::string line = "tlac-cc: " + text + "\n";
    [[maybe_unused]] auto n = write(2, line.data(), line.size());
}

struct Settings {
    Form form = Form::count;
    bool form_given = false;
    bool before = false;
};

// Runs CMD with the assembler front reporting on a pipe, and gives back the exit status and
// how many files the front assembled.
int run_counting(const Args& cmd, int& assembled) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    int writer = fcntl(fds[1], F_DUPFD, 10); // without FD_CLOEXEC: the front inherits it
    close(fds[1]);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    setenv("TLAC_CC_REPORT_FD", std::to_string(writer).c_str(), 1);

    std::vector<char*> argv;
    for (const auto& a : cmd)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int error = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    close(writer);
    if (error != 0) {
        close(fds[0]);
        errno = error;
        return -1;
    }
    // The signals that stop a build reach the compiler too; tlac-cc waits for it to end.
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    int status = 0;
    assembled = 0;
    char buffer[256];
    for (;;) {
        pid_t done = waitpid(pid, &status, 0);
        if (done == pid)
            break;
        if (errno != EINTR) {
            status = -1;
            break;
        }
    }
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        assembled += static_cast<int>(n);
    close(fds[0]);
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    if (status == -1)
        return -1;
    if (WIFSIGNALED(status)) {
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

int pass_through(const std::string& compiler, const Args& rest) {
    Args cmd{compiler};
    cmd.insert(cmd.end(), rest.begin(), rest.end());
    exec(cmd);
    say(compiler + ": cannot run the compiler: " + error_text(errno));
    return 2;
}

} // namespace

int driver(const Args& args) {
    Settings settings;
    size_t i = 0;
    for (; i < args.size(); ++i) {
        std::string_view a = args[i];
        if (a == "--step" || a == "--count" || a == "--hit") {
            settings.form = a == "--step" ? Form::step : a == "--count" ? Form::count : Form::hit;
            settings.form_given = true;
        } else if (a == "--before") {
            settings.before = true;
        } else if (a == "--help") {
            [[maybe_unused]] auto n = write(1, usage.data(), usage.size());
            return 0;
        } else if (a == "--version") {
            std::string v = "tlac-cc " TLAC_VERSION "\n";
            [[maybe_unused]] auto n = write(1, v.data(), v.size());
            return 0;
        } else if (a == "--") {
            ++i;
            break;
        } else if (a.starts_with("--")) {
            say("unknown option " + args[i]);
            [[maybe_unused]] auto n = write(2, usage.data(), usage.size());
            return 2;
        } else {
            break;
        }
    }
    if (i >= args.size()) {
        say("no compiler given");
        [[maybe_unused]] auto n = write(2, usage.data(), usage.size());
        return 2;
    }
    if (!settings.form_given) {
        std::string form = std::getenv("TLAC_CC_FORM") ? std::getenv("TLAC_CC_FORM") : "";
        if (form == "step")
            settings.form = Form::step;
        else if (form == "hit")
            settings.form = Form::hit;
        else if (form == "count" || form.empty())
            settings.form = Form::count;
        else {
            say("TLAC_CC_FORM is '" + form + "': step, count or hit expected");
            return 2;
        }
    }
    if (const char* b = std::getenv("TLAC_CC_BEFORE"); b && std::string_view(b) == "1")
        settings.before = true;

    const std::string compiler = args[i];
    const Args rest(args.begin() + static_cast<long>(i) + 1, args.end());
    const Invocation inv = read_invocation(rest);
    if (inv.mode == Mode::pass)
        return pass_through(compiler, rest);

    if (find_program(compiler).empty()) {
        say("cannot find the compiler " + compiler +
            (compiler.find('/') == std::string::npos ? " on PATH" : "") + ": nothing was built");
        return 2;
    }
    Probe probe;
    std::string error;
    if (!probe_compiler(compiler, inv.target_flags, probe, error)) {
        say(error + ": nothing was built");
        return 2;
    }
    const Target* target = kit_target(probe.target, settings.form);
    if (!target) {
        say("the trace kit has no step form for the target " + probe.machine + " (" +
            std::string(probe.target->arch) + "): use --count or --hit: nothing was built");
        return 2;
    }
    const bool clang = probe.clang;

    Args cmd{compiler};
    if (inv.mode == Mode::compile || inv.mode == Mode::link) {
        std::string front = find_front_folder();
        if (front.empty()) {
            say("cannot find the assembler front (libexec/tlac/as beside tlac-cc): nothing was "
                "built");
            return 2;
        }
        std::string kit = find_kit();
        if (kit.empty()) {
            say("cannot find the trace kit (share/tlac/trace beside tlac-cc, or TLAC_CC_KIT): "
                "nothing was built");
            return 2;
        }
        std::string tlac = find_tlac();
        if (tlac.empty()) {
            say("cannot find tlac (beside tlac-cc, on PATH, or TLAC_CC_TLAC): nothing was built");
            return 2;
        }
        const std::string& real_as = probe.real_as;
        setenv("TLAC_CC_AS", real_as.c_str(), 1);
        setenv("TLAC_CC_TLAC", tlac.c_str(), 1);
        setenv("TLAC_CC_KIT", kit.c_str(), 1);
        setenv("TLAC_CC_ARCH", std::string(target->arch).c_str(), 1);
        setenv("TLAC_CC_FORM", std::string(form_name(settings.form)).c_str(), 1);
        setenv("TLAC_CC_BEFORE", settings.before ? "1" : "0", 1);
        cmd.push_back("-B");
        cmd.push_back(front + "/");
        if (!inv.debug_level_given)
            cmd.push_back("-g"); // the line information that tlac-report reads
        cmd.insert(cmd.end(), rest.begin(), rest.end());
        // The runtime writes the counts file through Linux system calls; a firmware kit's
        // gives the calls tlac_counts_dump and tlac_counts_reset; with neither (bare metal
        // with today's ARM kit) the counts stay in memory, for the kit's gdb script.
        if (inv.mode == Mode::link && !inv.relocatable && settings.form != Form::step &&
            (probe.has_linux || target->firmware)) {
            std::string object =
                runtime_object(compiler, inv.target_flags, clang, kit, error, target->firmware);
            if (object.empty()) {
                say(error + ": nothing was built");
                return 2;
            }
            cmd.insert(cmd.end(), {"-x", "none", object});
        }
    } else {
        if (!inv.debug_level_given)
            cmd.push_back("-g");
        cmd.insert(cmd.end(), rest.begin(), rest.end());
    }
    // Last, so that they win over the user's own: traced jump tables can go wrong in silence,
    // and clang's integrated assembler would not run the front at all.
    if (target->no_jump_tables)
        cmd.push_back("-fno-jump-tables");
    // ARMv6-M has no far literal load: gcc's literal pools would fall out of reach.
    if (target->arch == "armv6m")
        cmd.push_back("-mpure-code");
    if (clang)
        cmd.push_back("-fno-integrated-as");

    if (inv.mode == Mode::assembly)
        return pass_through(compiler, Args(cmd.begin() + 1, cmd.end()));

    int assembled = 0;
    int status = run_counting(cmd, assembled);
    if (status < 0) {
        say(compiler + ": cannot run the compiler: " + error_text(errno));
        return 2;
    }
    if (status == 0 && inv.sources && assembled == 0) {
        if (!inv.output.empty())
            unlink(inv.output.c_str());
        say(compiler + " assembled nothing through tlac-cc's assembler front, so nothing was "
                       "traced: the output was removed");
        return 2;
    }
    return status;
}

} // namespace tlac_cc
