// What the compiler says of itself: its target (from its predefined macros and
// -dumpmachine, with the target flags of the command line) and its assembler. The answers
// are kept in the cache folder, so that a build asks each compiler once, not at every file.
#pragma once

#include "processes.hpp"
#include "target.hpp"

#include <string>

namespace tlac_cc {

struct Probe {
    const Target* target = nullptr;
    bool clang = false;
    bool has_linux = false; // the target has Linux (else bare metal)
    std::string machine;    // -dumpmachine
    std::string real_as;    // -print-prog-name=as, as a path
};

// Fills PROBE; false with ERROR set (a message ending in what failed) when the compiler
// cannot be asked or the kit does not serve its target.
bool probe_compiler(const std::string& compiler, const tlac::Args& target_flags, Probe& probe,
                    std::string& error);

// The folder of the cached runtime objects and probes.
std::string cache_folder();
// Whether FOLDER is a folder that only we can write into: what is cached there is linked into
// programs and run, so a folder that another user owns or may write (a planted
// /tmp/tlac-cc-UID) is never used.
bool cache_is_private(const std::string& folder);

// 64-bit FNV-1a, for the names of cached files.
unsigned long long fnv1a(unsigned long long hash, std::string_view bytes);
constexpr unsigned long long fnv1a_start = 14695981039346656037ull;

} // namespace tlac_cc
