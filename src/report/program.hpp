// What tlac-report needs of the traced program, read through elfutils: its line table as
// segments of code, its functions, and what ties a data file to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tlac::report {

// A stretch of code [start, end) of one source line, within one line-table sequence.
struct Segment {
    std::uint64_t start;
    std::uint64_t end;
    std::uint32_t file;
    std::uint32_t line;
    std::uint32_t sequence;
    bool compiled = false; // from a compiler's debug info, not the assembler's
    // Compiled without optimisation (-O0): its lines are counted by gcov's rule for lines
    // that share a block (the block goes to its last line).
    bool unoptimised = false;
    std::uint32_t column = 0; // of its first row
};

// Where the debug info says a function is declared: gcov names the function there, and
// counts its entries on that line in code built without optimisation.
struct Declaration {
    std::uint64_t address; // the function's entry
    std::uint32_t file;
    std::uint32_t line;
    bool unoptimised = false; // its unit's
    bool c = false;           // its unit is C
    bool artificial = false;  // made by the compiler (an implicit constructor, a static init)
    bool cxx = false;         // its unit is C++
};

struct Function {
    std::uint64_t address;
    std::uint64_t size; // 0 where the symbol gives none
    std::string name;
};

// Where a row of the line table that owns code starts, and what tells it from the other rows
// of its line: gcc gives each block of a statement's code on one line its column and
// discriminator, the same for all the machine blocks that one of its blocks becomes.
struct RowPlace {
    std::uint64_t start;
    std::uint32_t file;
    std::uint32_t line;
    std::uint32_t column;
    std::uint32_t discriminator;
    bool operator==(const RowPlace& other) const {
        return file == other.file && line == other.line && column == other.column &&
               discriminator == other.discriminator;
    }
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
    // Lines whose code tlac left untraced (--guard, tlac: off): in no record, since no count
    // says whether they ran. File index and line, sorted.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> untraced_lines;
    // The kits' word on the form of the counts: true for the hit form, false for counts,
    // nullopt where no object says (a program built before the kits said, or stripped).
    std::optional<bool> hit_form;
    std::vector<Function> functions;       // sorted by address
    std::vector<Declaration> declarations; // sorted by address
    // The lines that gcov gives no record though they own code (lone_braces.hpp), sorted.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> lone_braces;
    // Where a segment ends in an unconditional direct jump: the segment and the jump's
    // possible targets, by segment. Decoded from the code's last bytes; a target counts only
    // where it is exactly a trace point, so a misread one does no harm.
    std::vector<std::pair<std::uint32_t, std::uint64_t>> jumps;
    // Where a segment ends in a conditional branch whose target starts a segment: the
    // segment and the target, by segment. A step trace then tells taken from not taken.
    std::vector<std::pair<std::uint32_t, std::uint64_t>> branches;
    // The bytes of the code sections that hold line information, by address: how a block of
    // code ends is read from them (flow_ending_at).
    struct Code {
        std::uint64_t start;
        std::string bytes;
    };
    std::vector<Code> code;
    // Where each row of the line table that owns code starts, sorted: a trace point where none
    // starts sits amid one row's code (after a call, at a label the code only points at).
    std::vector<std::uint64_t> row_starts;
    std::vector<RowPlace> row_places; // the same rows, sorted by start
    // The PLT's entries and the functions they call, by address.
    std::vector<std::pair<std::uint64_t, std::string>> plt;
};

// How the code that ends at an address leaves: on to the next instruction, by a direct jump,
// by a conditional branch (or on), or to no place known (a return, an indirect jump, a trap).
enum class Exit { falls, jumps, branches, stops };
struct Flow {
    Exit exit = Exit::falls;
    std::vector<std::uint64_t> targets; // a jump's or branch's possible targets
};
// Read from the bytes before `end`, before the no-ops that end them, of the code from `start`
// (the block's first byte); a misread gives targets that start no block, which the caller
// leaves aside.
Flow flow_ending_at(const Program& program, std::uint64_t end, std::uint64_t start);

// Where the code of [start, end) ends: where the sized function symbol that holds `start`
// ends, if that is before `end`. The line table's last row of a function runs on over the
// padding that aligns the next one, and that padding (whose length depends on the size of
// the code before it) is not how the function's last block leaves.
std::uint64_t code_end(const Program& program, std::uint64_t start, std::uint64_t end);

// The first address at or after `address` that is no no-op: a jump to a label that .p2align
// aligns lands on the padding before the label's code.
std::uint64_t past_padding(const Program& program, std::uint64_t address);

// Whether the code that ends at `end` ends in a call (the bytes before it read as one).
bool ends_in_call(const Program& program, std::uint64_t end);
// The name of the function that a direct call ending at `end` calls, where it is known.
std::string callee_ending_at(const Program& program, std::uint64_t end);
// Whether gcc -O0 keeps the code after a call of `name` in the call's block: the C library's
// functions that are gcc's built-ins and throw nothing, or pure or const.
bool call_keeps_block(std::string_view name);

// The targets of an unconditional direct jump that might end at `end`, given the bytes
// before it (`tail` holds `size` bytes that end at `end`).
// `last`, where it is not 0, is the known length of the last instruction (RISC-V's compressed
// ones make the bytes read backwards ambiguous), `before` that of the one before it.
std::vector<std::uint64_t> jump_targets(unsigned machine, const unsigned char* tail,
                                        std::size_t size, std::uint64_t end, std::size_t last = 0);

// Throws Failure where the program cannot be read or has no line information.
Program read_program(const std::string& path, const std::string& working_directory);

// The same for a conditional branch.
std::vector<std::uint64_t> branch_targets(unsigned machine, const unsigned char* tail,
                                          std::size_t size, std::uint64_t end, std::size_t last = 0,
                                          std::size_t before = 0);

// Whether a source path is one of the kit's files (trace/ARCH/*.s, trace/count_runtime.c).
bool is_kit_file(const std::string& path);

// The segment holding `address`, or -1.
std::int64_t find_segment(const std::vector<Segment>& segments, std::uint64_t address);

} // namespace tlac::report
