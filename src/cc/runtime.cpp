#include "runtime.hpp"

#include "diagnostics.hpp"
#include "file_system.hpp"
#include "probe.hpp"
#include "processes.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace tlac_cc {
namespace {

// The flags of the runtime's header: freestanding, position independent, no calls to
// functions that a program without the C library lacks.
// gcc would also turn its loops into calls of memset and memcpy without
// -fno-tree-loop-distribute-patterns, which clang does not know.
// The firmware runtime is small, runs where it was linked (a vendor's linker script has no GOT),
// and goes away under --gc-sections where the firmware never calls it.
tlac::Args runtime_flags(bool clang, bool firmware) {
    tlac::Args flags{firmware ? "-Os" : "-O2", firmware ? "-ffunction-sections" : "-fPIC",
                     "-ffreestanding", "-fno-builtin", "-fno-stack-protector"};
    if (!clang)
        flags.push_back("-fno-tree-loop-distribute-patterns");
    return flags;
}

// The check of a cached object, kept beside it: its size and a hash of its bytes.
std::string sum_of(const std::string& bytes) {
    char text[80];
    std::snprintf(text, sizeof text, "tlac-cc runtime 1 %zu %016llx\n", bytes.size(),
                  fnv1a(fnv1a_start, bytes));
    return text;
}

// Whether OBJECT is whole: an ELF file with the size and the hash that its check file says.
// A file cut short by a full disk, or changed since, is built again.
bool whole(const std::string& object) {
    auto bytes = tlac::read_file(object);
    auto sum = tlac::read_file(object + ".sum");
    return bytes && sum &&
           bytes->starts_with("\x7f"
                              "ELF") &&
           *sum == sum_of(*bytes);
}

} // namespace

std::string runtime_object(const std::string& compiler, const tlac::Args& target_flags, bool clang,
                           const std::string& kit, std::string& error, bool firmware) {
    const tlac::Args flags = runtime_flags(clang, firmware);
    std::string source = kit + (firmware ? "/firmware.c" : "/count_runtime.c");
    auto text = tlac::read_file(source);
    if (!text) {
        error = source + ": " + tlac::error_text(errno);
        return {};
    }
    // The object depends on the compiler (which one, and which build of it), the flags that
    // pick the target, and the source.
    unsigned long long hash = fnv1a_start;
    std::string compiler_path = tlac::find_program(compiler);
    hash = fnv1a(hash, compiler_path);
    if (const std::string stamp = tlac::file_stamp(compiler_path); !stamp.empty())
        hash = fnv1a(hash, stamp);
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
    if (!tlac::make_directories(folder)) {
        error = "cannot make the cache folder " + folder + ": " + tlac::error_text(errno);
        return {};
    }
    if (!cache_is_private(folder)) {
        error = "the cache folder " + folder +
                " is not ours alone (another user owns it, or others may write into it): set "
                "TLAC_CC_CACHE to a folder of your own";
        return {};
    }
    if (whole(object))
        return object;
    // Built under a name of its own (made with O_EXCL, so never through a planted symlink) and
    // renamed into place, so that parallel links never see half an object.
    std::string partial = tlac::make_temporary_file(folder, std::string(".").append(name));
    if (partial.empty()) {
        error = "cannot write into the cache folder " + folder + ": " + tlac::error_text(errno);
        return {};
    }
    tlac::Args cmd{compiler};
    cmd.insert(cmd.end(), target_flags.begin(), target_flags.end());
    cmd.insert(cmd.end(), flags.begin(), flags.end());
    // As C, also when the compiler is g++ or clang++ (they take a .c file for C++).
    cmd.insert(cmd.end(), {"-c", "-o", partial, "-x", "c", source});
    int status = tlac::run(cmd);
    if (status != 0) {
        std::remove(partial.c_str());
        error = status < 0 ? compiler + ": " + tlac::error_text(errno)
                           : "the compiler could not build the kit's runtime " + source;
        return {};
    }
    auto bytes = tlac::read_file(partial);
    if (!bytes || !bytes->starts_with("\x7f"
                                      "ELF")) {
        std::remove(partial.c_str());
        error = "the compiler's build of the kit's runtime " + source + " is no ELF object";
        return {};
    }
    if (std::rename(partial.c_str(), object.c_str()) != 0 ||
        !tlac::replace_file(object + ".sum", sum_of(*bytes))) {
        error = "cannot put the runtime into " + object + ": " + tlac::error_text(errno);
        std::remove(partial.c_str());
        return {};
    }
    return object;
}

} // namespace tlac_cc
