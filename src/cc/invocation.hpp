// What a compiler command line asks for, read the way gcc and clang read it: only as much
// as tlac-cc needs to decide what to add. Everything is passed on unchanged.
#pragma once

#include "processes.hpp"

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
    bool threads = false;           // -pthread: the program may run traced code in threads
    bool own_start = false;         // -nostartfiles, -nostdlib: no start files of the C library
    bool linker_script = false;     // -T SCRIPT (or through -Wl): the program lays itself out
    bool sources = false;           // an input that the compiler assembles (C, C++, .s, .S...)
    std::string output;             // -o, if given
    std::string first_source;       // the first input that is assembled
    // What picks the target and its ABI (-m32, -march=, -mabi=, -mthumb, --target, --sysroot,
    // -B...), for the questions to the compiler and the runtime's build: not the options that
    // only change the code of the user's files (-masm=intel, -mavx2, -mno-red-zone...).
    tlac::Args target_flags;
};

// ARGS with every @FILE replaced by the arguments that FILE holds, as gcc reads them
// (whitespace between arguments, quotes and backslashes), nested ones too. An @FILE that
// cannot be read stays as it is, as gcc keeps it.
tlac::Args expand_response_files(const tlac::Args& args);

// Reads ARGS (response files included).
Invocation read_invocation(const tlac::Args& args);

} // namespace tlac_cc
