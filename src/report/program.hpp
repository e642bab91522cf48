// What tlac-report needs of the traced program, read through elfutils: its line table as
// segments of code, its functions, and what ties a data file to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tlac::report {

// A stretch of code [start, end) of one source line, within one line-table sequence.
struct Segment {
    std::uint64_t start;
    std::uint64_t end;
    std::uint32_t file;
    std::uint32_t line;
    std::uint32_t sequence;
};

struct Function {
    std::uint64_t address;
    std::uint64_t size; // 0 where the symbol gives none
    std::string name;
};

struct AddressRange {
    std::uint64_t start;
    std::uint64_t end;
};

enum class ElfKind { relocatable, executable, position_independent };

struct Program {
    std::string path;
    ElfKind kind = ElfKind::executable;
    unsigned machine = 0;
    std::string build_id; // the note's bytes
    // Added to a link-time address to give the address that the segments and functions use
    // (libdwfl lays out a relocatable object's sections itself).
    std::uint64_t bias = 0;
    std::vector<AddressRange> executable_segments; // link-time
    std::vector<std::string> files;                // absolute where the debug info allows
    std::vector<bool> kit_file;                    // the kit's own code: never reported
    std::vector<Segment> segments;                 // sorted by start, none empty
    std::vector<Function> functions;               // sorted by address
};

// Throws Failure where the program cannot be read or has no line information.
Program read_program(const std::string& path, const std::string& working_directory);

// Whether a source path is one of the kit's files (trace/ARCH/*.s, trace/count_runtime.c).
bool is_kit_file(const std::string& path);

// The segment holding `address`, or -1.
std::int64_t find_segment(const std::vector<Segment>& segments, std::uint64_t address);

} // namespace tlac::report
