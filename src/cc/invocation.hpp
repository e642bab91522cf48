// What a compiler command line asks for, read the way gcc and clang read it: only as much
// as tlac-cc needs to decide what to add. Everything is passed on unchanged.
#pragma once

#include "process.hpp"

#include <string>

namespace tlac_cc {

enum class Mode {
    pass,     // nothing is assembled: -E, -M, -MM, -fsyntax-only, queries, no input at all
    assembly, // -S: the compiler writes assembly and stops
    compile,  // -c: objects, no link
    link,     // anything else: a link, perhaps compiling its sources first
};

struct Invocation {
    Mode mode = Mode::pass;
    bool debug_level_given = false; // some -g option that sets the level (-g0 included)
    bool relocatable = false;       // -r: a partial link, linked again later
    bool sources = false;           // an input that the compiler assembles (C, C++, .s, .S...)
    std::string output;             // -o, if given
    Args target_flags;              // -m*, --target, --sysroot, -B: what picks the target
};

Invocation read_invocation(const Args& args);

} // namespace tlac_cc
