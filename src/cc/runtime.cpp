#include "runtime.hpp"

#include "probe.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace tlac_cc {
namespace {

// The flags of the runtime's header: freestanding, position independent, no calls to
// functions that a program without the C library lacks.
// gcc would also turn its loops into calls of memset and memcpy without
// -fno-tree-loop-distribute-patterns, which clang does not know.
// The firmware runtime is small, runs where it was linked (a vendor's linker script has no GOT),
// and goes away under --gc-sections where the firmware never calls it.
Args runtime_flags(bool clang, bool firmware) {
    Args flags{firmware ? "-Os" : "-O2", firmware ? "-ffunction-sections" : "-fPIC",
               "-ffreestanding", "-fno-builtin", "-fno-stack-protector"};
    if (!clang)
        flags.push_back("-fno-tree-loop-distribute-patterns");
    return flags;
}

} // namespace

std::string runtime_object(const std::string& compiler, const Args& target_flags, bool clang,
                           const std::string& kit, std::string& error, bool firmware) {
    const Args flags = runtime_flags(clang, firmware);
    std::string source = kit + (firmware ? "/firmware.c" : "/count_runtime.c");
    auto text = read_file(source);
    if (!text) {
        error = source + ": " + error_text(errno);
        return {};
    }
    // The object depends on the compiler (which one, and which build of it), the flags that
    // pick the target, and the source.
    unsigned long long hash = fnv1a_start;
    std::string compiler_path = find_program(compiler);
    hash = fnv1a(hash, compiler_path);
    struct stat st;
    if (stat(compiler_path.c_str(), &st) == 0)
        hash = fnv1a(hash, std::to_string(st.st_size) + ":" + std::to_string(st.st_mtime));
    for (const auto& flag : target_flags)
        hash = fnv1a(hash, std::string(1, '\0') + flag);
    for (const auto& flag : flags)
        hash = fnv1a(hash, std::string(1, '\1') + flag);
    hash = fnv1a(hash, "-x c"); // the language, which g++ would otherwise take as C++
    hash = fnv1a(hash, *text);
    char name[64];
    std::snprintf(name, sizeof name, "%s-%016llx.o", firmware ? "firmware" : "count_runtime",
                  static_cast<unsigned long long>(hash));

    std::string folder = cache_folder();
    std::string object = folder + "/" + name;
    if (is_file(object))
        return object;
    if (!make_directories(folder)) {
        error = "cannot make the cache folder " + folder + ": " + error_text(errno);
        return {};
    }
    // Built under a name of its own and renamed into place, so that parallel links never see
    // half an object.
    std::string partial = object + ".tmp." + std::to_string(getpid());
    Args cmd{compiler};
    cmd.insert(cmd.end(), target_flags.begin(), target_flags.end());
    cmd.insert(cmd.end(), flags.begin(), flags.end());
    // As C, also when the compiler is g++ or clang++ (they take a .c file for C++).
    cmd.insert(cmd.end(), {"-c", "-o", partial, "-x", "c", source});
    int status = run(cmd);
    if (status != 0) {
        unlink(partial.c_str());
        error = status < 0 ? compiler + ": " + error_text(errno)
                           : "the compiler could not build the kit's runtime " + source;
        return {};
    }
    if (std::rename(partial.c_str(), object.c_str()) != 0) {
        error = "cannot put the runtime into " + object + ": " + error_text(errno);
        unlink(partial.c_str());
        return {};
    }
    return object;
}

} // namespace tlac_cc
