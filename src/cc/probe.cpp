#include "probe.hpp"

#include "file_system.hpp"
#include "paths.hpp"
#include "processes.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace tlac_cc {
namespace {

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

// The cached answers: one line each, the target's kit folder first.
std::string to_text(const Probe& p) {
    return "tlac-cc probe 1\n" + std::string(p.target->name) + "\n" + (p.clang ? "1" : "0") + "\n" +
           (p.has_linux ? "1" : "0") + "\n" + p.machine + "\n" + p.real_as + "\n";
}

bool from_text(const std::string& text, Probe& p) {
    auto lines = tlac::split_lines(text);
    if (lines.size() != 6 || lines[0] != "tlac-cc probe 1")
        return false;
    p.target = target_named(lines[1]);
    p.clang = lines[2] == "1";
    p.has_linux = lines[3] == "1";
    p.machine = lines[4];
    p.real_as = lines[5];
    return p.target && !p.real_as.empty() && tlac::is_executable(p.real_as);
}

} // namespace

// Calls can be chained by passing the last result as HASH. The unsigned char matters: a negative
// char would flip the upper bits too. The product wraps, as unsigned arithmetic does.
unsigned long long fnv1a(unsigned long long hash, std::string_view bytes) {
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string cache_folder() {
    if (const char* dir = std::getenv("TLAC_CC_CACHE"); dir && *dir)
        return dir;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg)
        return std::string(xdg) + "/tlac-cc";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.cache/tlac-cc";
    return "/tmp/tlac-cc-" + std::to_string(tlac::user_id());
}

bool cache_is_private(const std::string& folder) {
    return tlac::is_private_folder(folder);
}

bool probe_compiler(const std::string& compiler, const tlac::Args& target_flags, Probe& probe,
                    std::string& error) {
    // The answers depend on the compiler (which one, which build of it), the flags that pick
    // the target, and PATH (where a bare "as" is found).
    std::string path = tlac::find_program(compiler);
    unsigned long long hash = fnv1a(fnv1a_start, path);
    if (const std::string stamp = tlac::file_stamp(path); !stamp.empty())
        hash = fnv1a(hash, stamp);
    for (const auto& flag : target_flags)
        hash = fnv1a(hash, std::string(1, '\0') + flag);
    const char* env_path = std::getenv("PATH");
    hash = fnv1a(hash, std::string(1, '\1') + (env_path ? env_path : ""));
    char name[64];
    std::snprintf(name, sizeof name, "probe-%016llx", hash);
    std::string cached = cache_folder() + "/" + name;
    const bool cache = cache_is_private(cache_folder());
    if (auto text = cache ? tlac::read_file(cached) : std::nullopt; text && from_text(*text, probe))
        return true;

    auto query = [&](std::initializer_list<std::string> extra) {
        tlac::Args cmd{compiler};
        cmd.insert(cmd.end(), target_flags.begin(), target_flags.end());
        cmd.insert(cmd.end(), extra);
        return tlac::capture(cmd);
    };
    auto macros = query({"-E", "-dM", "-x", "c", "/dev/null"});
    auto machine = query({"-dumpmachine"});
    if (!macros || !machine) {
        error = compiler + ": the compiler does not tell its target (-dumpmachine, -E -dM)";
        return false;
    }
    probe.machine = trim(*machine);
    std::string why;
    probe.target = target_from_macros(*macros, why);
    if (!probe.target) {
        // Named as the user picked it: the triplet alone does not tell a Cortex-M0 or an RV32.
        std::string picked;
        for (const auto& flag : target_flags)
            if (flag.starts_with("-mcpu=") || flag.starts_with("-march=") ||
                flag == "-mbig-endian" || flag == "-mbe" || flag == "-mbe8" || flag == "-mbe32")
                picked += " " + flag;
        error =
            "the trace kit does not serve the target " + probe.machine + picked + " (" + why + ")";
        return false;
    }
    probe.clang = macros->find("#define __clang__ ") != std::string::npos;
    probe.has_linux = macros->find("#define __linux__ ") != std::string::npos;
    auto as = query({"-print-prog-name=as"});
    probe.real_as = as ? tlac::find_program(trim(*as)) : std::string();
    if (probe.real_as.empty()) {
        error =
            compiler + ": cannot find the assembler that the compiler uses (-print-prog-name=as)";
        return false;
    }
    // Written under a name of its own and renamed: parallel runs never read half of it. A
    // cache that cannot be written only costs the questions again next time.
    if (tlac::make_directories(cache_folder()) && cache_is_private(cache_folder())) {
        tlac::replace_file(cached, to_text(probe));
    }
    return true;
}

} // namespace tlac_cc
