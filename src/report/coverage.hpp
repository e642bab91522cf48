// The one model that every writer reads: per source file, the count of each line with code,
// and its functions. Built from the program's segments and the trace points' counts.
#pragma once

#include "program.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tlac::report {

struct TracePoint {
    std::uint64_t address; // in the program's address space (Program::bias added)
    std::uint64_t count;
};

struct LineCount {
    std::uint32_t line;
    std::uint64_t count;
};

struct FunctionCount {
    std::string name;
    std::uint32_t line;
    std::uint64_t count;
};

// The ways out of one branch of a line and how often each was taken: a conditional branch's
// taken and not taken; a jump table's (or a chain of comparisons of one statement's) targets,
// each once, in the order of their code.
struct BranchCount {
    std::uint32_t line;
    std::vector<std::uint64_t> ways;
    std::uint64_t ways_taken() const; // how many ways were taken at all
};

struct FileCoverage {
    std::string path;
    std::vector<LineCount> lines; // lines with code, by number
    std::vector<FunctionCount> functions;
    std::vector<BranchCount> branches; // by line, in address order within one
    std::uint64_t lines_run() const;
};

struct Coverage {
    std::vector<FileCoverage> files; // by path
    std::uint64_t unmatched_points = 0;
    std::uint64_t unmatched_count = 0;       // counts or steps on no line
    std::vector<std::string> untraced_files; // code, but no trace point in them
    // Lines with code that tlac left untraced (--guard, tlac: off): path and line, sorted.
    std::vector<std::pair<std::string, std::uint32_t>> untraced_lines;
};

// What the summary tells of each data file.
struct DataSummary {
    std::string name;
    bool counts; // a counts file, or else a step trace
    std::uint64_t items;
    std::uint64_t load_bias;  // taken out of a step trace's addresses
    std::uint64_t files = 0;  // a folder's row: the counts files found in it
    std::uint64_t blocks = 1; // of counts: one per module and run
};

// `points` sorted by address, one per address. `complete` says that every trace point of the
// program is among them (a counts file lists the ones never reached too): only then does code
// without a trace point of its own take the count of the last one before it.
// `branches`: per segment that ends in a conditional branch, its outcomes (from step traces;
// empty where there were none).
struct SegmentBranch {
    std::uint32_t segment;
    std::uint64_t taken;
    std::uint64_t not_taken;
};
// `hits`: the counts say whether each trace point ran, in how many runs (the hit form): a line
// then counts the runs that ran its busiest block, never more than there were.
Coverage build_coverage(const Program& program, const std::vector<TracePoint>& points,
                        bool complete, const std::vector<SegmentBranch>& branches = {},
                        bool hits = false);

} // namespace tlac::report
