#include "driver.hpp"

#include "descriptors.hpp"
#include "diagnostics.hpp"
#include "file_system.hpp"
#include "invocation.hpp"
#include "locate.hpp"
#include "marks.hpp"
#include "output_file.hpp"
#include "paths.hpp"
#include "probe.hpp"
#include "processes.hpp"
#include "runtime.hpp"
#include "target.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace tlac_cc {
namespace {

constexpr std::string_view usage =
    "usage: tlac-cc [--step | --count | --hit] [--before] [--] COMPILER ARGS...\n"
    "Runs COMPILER ARGS with every assembly it assembles traced by tlac and the trace kit.\n"
    "  --step    a line on standard error for every step (the kit's step form)\n"
    "  --count   a 64-bit count for every trace point, written to a counts file at exit\n"
    "  --hit     one byte for every trace point: reached or not\n"
    "  --before  the trace point before each instruction, not after it\n"
    "  --help    this help\n"
    "  --version the version\n"
    "Without a form option, TLAC_CC_FORM (step, count or hit) chooses; the default is count.\n"
    "TLAC_CC_BEFORE=1 is --before (0 or unset: after). See tlac-cc(1).\n";

void say(const std::string& text) {
    tlac::say("tlac-cc", text);
}

// form_given records that an option chose the form, so that TLAC_CC_FORM is read only when none
// did. before can be turned on by the option or by the environment, and nothing turns it off
// again.
struct Settings {
    Form form = Form::count;
    bool form_given = false;
    bool before = false;
};

// What the assembler front reported on its pipe: a byte per run.
struct FrontReport {
    int assembled = 0; // 'a': a file traced and assembled
    int refused = 0;   // 'f': tlac-cc's own failure (the kit, tlac, tracing), not the program's
};

// Runs CMD with the assembler front reporting on a pipe, and gives back the exit status and
// what the front reported. A compiler ended by a signal ends tlac-cc by the same signal. The
// compiler, and what it runs, get the pipe's write end and nothing else of ours.
int run_counting(const tlac::Args& cmd, FrontReport& report) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    // Above 9, which a build's shell scripts take for their own redirections.
    const int writer = fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
    close(fds[1]);
    if (writer < 0) {
        const int error = errno;
        close(fds[0]);
        errno = error;
        return -1;
    }
    // Not waited on: what outlives the compiler (a compiler server) may hold the write end.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    setenv("TLAC_CC_REPORT_FD", std::to_string(writer).c_str(), 1);
    tlac::Streams streams;
    streams.handed_down = writer;
    const tlac::ChildEnd end = tlac::run_to_end(cmd, streams);
    const int error = errno;
    close(writer);
    report = {};
    char buffer[256];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t k = 0; k < n; ++k)
            ++(buffer[k] == 'f' ? report.refused : report.assembled);
    }
    close(fds[0]);
    if (end.status == -1) {
        errno = error;
        return -1;
    }
    return tlac::exit_like(end);
}

// Runs HEAD (the compiler, after a compiler cache if one is named) with REST in our place.
int pass_through(const tlac::Args& head, const tlac::Args& rest) {
    tlac::Args cmd = head;
    cmd.insert(cmd.end(), rest.begin(), rest.end());
    tlac::exec(cmd);
    say(cmd[0] + ": cannot run the compiler: " + tlac::error_text(errno));
    return 2;
}

// A compiler cache that runs the compiler named after it (ccache gcc, sccache clang).
bool is_compiler_cache(const std::string& program) {
    const std::string name = tlac::base_name(program);
    return name == "ccache" || name == "sccache";
}

// A hash of what traces a file besides the compiler's command line: every file of the kit for
// the target, tlac and tlac-cc's version.
unsigned long long kit_hash(const std::string& kit, std::string_view arch,
                            const std::string& tlac) {
    unsigned long long hash = fnv1a(fnv1a_start, TLAC_VERSION);
    const std::string folder = kit + "/" + std::string(arch);
    for (const std::string& name : tlac::files_in(folder)) {
        hash = fnv1a(hash, std::string(1, '\0') + name + std::string(1, '\0'));
        hash = fnv1a(hash, tlac::read_file(folder + "/" + name).value_or(""));
    }
    // tlac by its bytes, not its name or time: the mark in each object stays reproducible.
    hash = fnv1a(hash, tlac::read_file(tlac).value_or(tlac));
    return hash;
}

// The object that a compile writes: -o, else the first source's name with .o.
std::string compile_output(const Invocation& inv) {
    if (!inv.output.empty())
        return inv.output;
    std::string name = tlac::base_name(inv.first_source);
    auto dot = name.rfind('.');
    return (dot == std::string::npos ? name : name.substr(0, dot)) + ".o";
}

// Whether OBJECT was traced with SETTINGS: the front marks each object it assembles, and a
// compiler cache that serves an object without assembling it serves that mark too.
bool traced_with(const std::string& object, const std::string& settings) {
    if (!tlac::is_file(object))
        return false;
    auto bytes = tlac::read_file(object);
    return bytes && bytes->find(settings) != std::string::npos;
}

// Reads tlac-cc's own options, up to the compiler, into SETTINGS, and then TLAC_CC_FORM and
// TLAC_CC_BEFORE; `i` ends at the compiler. A status where the run ends here (--help, a
// mistake).
std::optional<int> read_options(const tlac::Args& args, Settings& settings, size_t& i) {
    for (i = 0; i < args.size(); ++i) {
        std::string_view a = args[i];
        if (a == "--step" || a == "--count" || a == "--hit") {
            settings.form = a == "--step" ? Form::step : a == "--count" ? Form::count : Form::hit;
            settings.form_given = true;
        } else if (a == "--before") {
            settings.before = true;
        } else if (a == "--help") {
            tlac::write_all(1, usage.data(), usage.size());
            return 0;
        } else if (a == "--version") {
            std::string v = "tlac-cc " TLAC_VERSION "\n";
            tlac::write_all(1, v.data(), v.size());
            return 0;
        } else if (a == "--") {
            ++i;
            break;
        } else if (a.starts_with("--")) {
            say("unknown option " + args[i]);
            tlac::write_all(2, usage.data(), usage.size());
            return 2;
        } else {
            break;
        }
    }
    if (i >= args.size()) {
        say("no compiler given");
        tlac::write_all(2, usage.data(), usage.size());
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
    if (const char* b = std::getenv("TLAC_CC_BEFORE"); b && *b) {
        if (std::string_view(b) == "1") {
            settings.before = true;
        } else if (std::string_view(b) != "0") {
            say("TLAC_CC_BEFORE is '" + std::string(b) + "': 1 or 0 expected");
            return 2;
        }
    }
    return std::nullopt;
}

// Whether the objects and archives that a link takes were traced in FORM, if at all: one
// traced in another form (one that a compiler cache served for another build, say) would link
// and then trace in that form, or not count at all. It says which one was not.
bool linked_in_form(const tlac::Args& rest, Form form) {
    const tlac::Args inputs = expand_response_files(rest);
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const std::string& a = inputs[k];
        if (a == "-o") {
            ++k;
            continue;
        }
        if (!(a.ends_with(".o") || a.ends_with(".a")) || !tlac::is_file(a))
            continue;
        for (Form f : marked_forms(a))
            if (f != form) {
                say(a + " holds an object traced in the " + std::string(form_name(f)) +
                    " form, linked here in the " + std::string(form_name(form)) +
                    " form (give the form as an option, tlac-cc --" + std::string(form_name(form)) +
                    ", where a compiler cache is in front): "
                    "nothing was linked");
                return false;
            }
    }
    return true;
}

// Runs the traced build CMD, and ends as it ends, unless tlac-cc failed in it (the front could
// not trace) or nothing went through the front, which leaves the output untraced.
int run_traced(const tlac::Args& cmd, const std::string& compiler, const Invocation& inv,
               const std::string& runtime, const std::string& settings_text) {
    FrontReport report;
    int status = run_counting(cmd, report);
    if (status < 0) {
        say(compiler + ": cannot run the compiler: " + tlac::error_text(errno));
        return 2;
    }
    // The front could not trace (the kit, tlac, tracing itself): tlac-cc's failure, not the
    // program's; the compiler only knows that its assembler failed.
    if (status != 0 && report.refused > 0)
        return 2;
    if (status != 0 && !runtime.empty() && (!inv.sources || report.assembled > 0))
        say("the link above had the kit's runtime " + runtime + " from tlac-cc's cache (" +
            cache_folder() + "; remove the file to have it built again)");
    // A compiler cache serves a traced object without assembling it: its mark says how it was
    // traced. Anything else that the front never saw is untraced.
    if (status == 0 && inv.sources && report.assembled == 0 &&
        !(inv.mode == Mode::compile && traced_with(compile_output(inv), settings_text))) {
        const std::string output = inv.mode == Mode::compile ? compile_output(inv) : inv.output;
        tlac::remove_if_regular(output);
        say(compiler + " assembled nothing through tlac-cc's assembler front, so nothing was "
                       "traced: the output was removed");
        return 2;
    }
    return status;
}

// A compile or a link through the assembler front: the settings that the front reads (in
// the environment, and in SETTINGS_TEXT on the command line), the kit's runtime at a link,
// and the user's arguments REST, added to CMD. False, having said why, where a part is
// missing.
bool add_tracing(tlac::Args& cmd, const std::string& compiler, const tlac::Args& rest,
                 const Invocation& inv, const Settings& settings, const Probe& probe,
                 const Target* target, std::string& settings_text, std::string& runtime) {
    const bool clang = probe.clang;
    std::string error;
    std::string front = find_front_folder();
    if (front.empty()) {
        say("cannot find the assembler front (libexec/tlac/as beside tlac-cc): nothing was "
            "built");
        return false;
    }
    std::string kit = find_kit();
    if (kit.empty()) {
        say("cannot find the trace kit (share/tlac/trace beside tlac-cc, or TLAC_CC_KIT): "
            "nothing was built");
        return false;
    }
    std::string tlac = find_tlac();
    if (tlac.empty()) {
        say("cannot find tlac (beside tlac-cc, on PATH, or TLAC_CC_TLAC): nothing was built");
        return false;
    }
    for (std::string_view name : {ahead_name(settings.form), std::string_view("step.s")}) {
        if (name == "step.s" && settings.form != Form::step)
            continue;
        std::string file = kit + "/" + std::string(target->name) + "/" + std::string(name);
        if (!tlac::is_file(file)) {
            say("the trace kit has no " + file + ": nothing was built");
            return false;
        }
    }
    if (inv.mode == Mode::link && !linked_in_form(rest, settings.form))
        return false;
    settings_text =
        settings_option(settings.form, settings.before, kit_hash(kit, target->name, tlac));
    const std::string& real_as = probe.real_as;
    setenv("TLAC_CC_AS", real_as.c_str(), 1);
    setenv("TLAC_CC_TLAC", tlac.c_str(), 1);
    setenv("TLAC_CC_KIT", kit.c_str(), 1);
    setenv("TLAC_CC_ARCH", std::string(target->name).c_str(), 1);
    setenv("TLAC_CC_FORM", std::string(form_name(settings.form)).c_str(), 1);
    setenv("TLAC_CC_BEFORE", settings.before ? "1" : "0", 1);
    cmd.push_back("-B");
    cmd.push_back(front + "/");
    // The settings, where a compiler cache sees them; the front reads them from here. Only
    // where something is assembled: clang warns of an assembler option at a plain link.
    if (inv.sources)
        cmd.push_back("-Wa," + settings_text);
    // As -pthread makes gcc's own profile updates atomic (-fprofile-update=prefer-atomic),
    // it makes the count form's adds atomic where the kit has such a form; RISC-V's always
    // are. Two threads in one trace point would otherwise lose counts.
    if (inv.sources && inv.threads && settings.form == Form::count &&
        target->build.atomic_with_threads)
        cmd.push_back("-Wa,--defsym,TLAC_ATOMIC=1");
    if (!inv.debug_level_given)
        cmd.push_back("-g"); // the line information that tlac-report reads
    cmd.insert(cmd.end(), rest.begin(), rest.end());
    // The runtime writes the counts file through Linux system calls; a firmware kit's
    // gives the calls tlac_counts_dump and tlac_counts_reset; with neither (bare metal
    // with today's ARM kit) the counts stay in memory, for the kit's gdb script.
    if (inv.mode == Mode::link && !inv.relocatable && settings.form != Form::step &&
        (probe.has_linux || target->firmware)) {
        runtime = runtime_object(compiler, inv.target_flags, clang, kit, error, target->firmware);
        if (runtime.empty()) {
            say(error + ": nothing was built");
            return false;
        }
        cmd.insert(cmd.end(), {"-x", "none", runtime});
    }
    // Without the C library's start files nothing may have set gp: no counter is reached
    // through it (nor, then, the program's own data). With them, the counters go where gp
    // reaches, unless the program lays itself out.
    if (inv.mode == Mode::link && !inv.relocatable && settings.form != Form::step &&
        target->build.gp_relaxation) {
        if (inv.own_start)
            cmd.push_back("-Wl,--no-relax");
        else if (!inv.linker_script)
            cmd.insert(cmd.end(), {"-Xlinker", "-T", "-Xlinker",
                                   kit + "/" + std::string(target->name) + "/gp.ld"});
    }
    return true;
}

} // namespace

int driver(const tlac::Args& args) {
    Settings settings;
    size_t i = 0;
    if (const std::optional<int> status = read_options(args, settings, i))
        return *status;
    // A compiler cache named first (tlac-cc ccache gcc, as CMake's launcher list
    // "tlac-cc;ccache" gives it) runs the compiler: tlac-cc asks the compiler itself, and runs
    // the whole command line, its own settings included, through the cache.
    tlac::Args head;
    if (is_compiler_cache(args[i]) && i + 1 < args.size())
        head.push_back(args[i++]);
    const std::string compiler = args[i];
    head.push_back(compiler);
    const tlac::Args rest(args.begin() + static_cast<long>(i) + 1, args.end());
    const Invocation inv = read_invocation(rest);
    if (inv.mode == Mode::pass)
        return pass_through(head, rest);

    if (tlac::find_program(compiler).empty()) {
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
            std::string(probe.target->name) + "): use --count or --hit: nothing was built");
        return 2;
    }
    const bool clang = probe.clang;

    tlac::Args cmd = head;
    std::string settings_text, runtime;
    if (inv.mode == Mode::compile || inv.mode == Mode::link) {
        if (!add_tracing(cmd, compiler, rest, inv, settings, probe, target, settings_text, runtime))
            return 2;
    } else {
        if (!inv.debug_level_given)
            cmd.push_back("-g");
        cmd.insert(cmd.end(), rest.begin(), rest.end());
    }
    // Last, so that they win over the user's own: traced jump tables can go wrong in silence,
    // and clang's integrated assembler would not run the front at all.
    if (target->build.no_jump_tables)
        cmd.push_back("-fno-jump-tables");
    // A conditional instruction whose condition fails still passes the trace point of its
    // block, so its line would read as run: gcc's if-conversion makes such code of branches.
    // ARMv7-M has IT blocks as ARM and Thumb-2 do.
    if (target->build.no_if_conversion && !clang)
        cmd.insert(cmd.end(), {"-fno-if-conversion", "-fno-if-conversion2"});
    // Where gcc makes the tails of two paths one (cross-jumping, tail merging), the code left
    // has one address and the lines of one path only: a trace point there counts the other
    // path's passes as that path's lines, which gcov reports as never run. And an instruction
    // with no line of its own (a copy that a phi left) takes the line of whatever gcc's block
    // reordering put before it. Firmware's coverage is read at -Os, where all three are on
    // (the other kits: doc/counting.md).
    if (target->firmware && !clang)
        cmd.insert(cmd.end(), {"-fno-crossjumping", "-fno-tree-tail-merge", "-fno-reorder-blocks"});
    // ARMv6-M has no far literal load: gcc's literal pools would fall out of reach.
    if (target->build.pure_code)
        cmd.push_back("-mpure-code");
    if (clang)
        cmd.push_back("-fno-integrated-as");

    if (inv.mode == Mode::assembly)
        return pass_through(cmd, {});

    return run_traced(cmd, compiler, inv, runtime, settings_text);
}

} // namespace tlac_cc
