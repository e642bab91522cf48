// The readers of the data files: counts files and step traces, told apart by their first
// bytes, added up per address.
#pragma once

#include "coverage.hpp"
#include "program.hpp"
#include "steps.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tlac::report {

struct Data {
    AddressCounts counts;  // per address in the program's space
    bool complete = false; // a counts file listed every trace point
    bool hits = true; // counts files only, each count 0 or 1: the hit form's (tells ran from not)
    std::vector<SegmentBranch> branches; // from step traces only
    std::vector<DataSummary> files;
};

// Called for each step, in order: the segment that holds it (-1 for none) and its address as
// the trace shows it.
using StepSink = std::function<void(std::int64_t segment, std::uint64_t shown)>;

// Reads every input ("-" is standard input). `load_address`: the bias of a PIE's step traces,
// worked out per trace where it is not given. Throws Failure.
Data read_data(const Program& program, const std::vector<std::string>& inputs,
               std::optional<std::uint64_t> load_address, const StepSink* step);

} // namespace tlac::report
