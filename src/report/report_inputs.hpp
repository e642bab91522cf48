// The inputs of a report: programs and libraries (ELF files), counts files and step traces,
// named one by one or found in folders, told apart by their first bytes. Each counts block is
// matched to its module by build ID and folded into that module's trace points as it is read;
// every module's coverage is then added up line by line.
#pragma once

#include "coverage.hpp"
#include "program.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tlac::report {

struct Inputs {
    // The first operand, read by the caller: the program of the step traces. Null where the
    // first operand is a folder.
    const Program* program = nullptr;
    // The other operands, in order (the first one too where it is a folder): ELF files,
    // counts files, step traces ("-" is standard input) and folders, which are searched for
    // ELF files and counts files. No data among them: standard input holds it.
    std::vector<std::string> operands;
    std::optional<std::uint64_t> load_address; // of the step traces
    bool ignore_missing = false;               // counts of a module whose ELF file is not found
    std::string working_directory;
    // Told of every file read that the command line does not name (in a folder, at a
    // recorded path, a module's sources), so that no output may be one. May throw.
    std::function<void(const std::string& path)> input;
};

struct Report {
    Coverage coverage;
    std::vector<DataSummary> files;
};

// Called for each step, in order: the segment that holds it (-1 for none) and its address as
// the trace shows it.
using StepSink = std::function<void(std::int64_t segment, std::uint64_t shown)>;

// Throws Failure.
Report read_report(const Inputs& inputs, const StepSink* step);

} // namespace tlac::report
