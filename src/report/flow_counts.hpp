// The counts of the blocks that tlac --flow-records left without a trace point, derived by
// flow conservation from the records of .debug_tlac_flow and the counted blocks' counts.
#pragma once

#include "coverage.hpp"
#include "program.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tlac::report {

// One block, as tlac writes it (doc/counting.md): link-time addresses, 0 for none.
struct FlowRecord {
    std::uint64_t start;
    std::uint64_t fall;   // the block it falls into (after a call: the one it returns to)
    std::uint64_t target; // the block its jump or branch goes to
    std::uint8_t kind;    // FlowKind
    std::uint8_t flags;   // FlowFlag
};
enum FlowKind : std::uint8_t {
    FLOW_FALLS,
    FLOW_JUMPS,
    FLOW_BRANCHES,
    FLOW_INDIRECT,
    FLOW_RETURNS,
    FLOW_CALLS,
    FLOW_OTHER,
    // Not a block: an arc from the block at `start`, which jumps through a table, to the
    // block at `target`, one of its cases.
    FLOW_CASE
};
// FLOW_COPIES: planned for the hit form, where a block without a trace point runs exactly as
// often as a counted one.
enum FlowFlag : std::uint8_t {
    FLOW_COUNTED = 1,
    FLOW_IN_CLOSED = 2,
    FLOW_OUT_CLOSED = 4,
    FLOW_COPIES = 8
};
inline constexpr std::size_t FLOW_RECORD_SIZE = 32;

// The records of an ELF file's .debug_tlac_flow, those of code the linker dropped left out.
// None where it has no such section or is a relocatable object. Throws Failure where the
// section cannot be read.
std::vector<FlowRecord> read_flow_records(const std::string& path);

// What derivation found: the points with a derived point added for each block that has none,
// sorted by address; and the blocks whose count the records do not determine.
struct Derived {
    std::vector<TracePoint> points;
    std::uint64_t undetermined = 0;
    std::uint64_t broken = 0; // sums of the records that the counts do not meet (Solution)
};
// `points` as build_coverage takes them (program addresses, sorted, complete). Records planned
// for the hit form give each block the count of a counted block that runs exactly when it
// does (a hit, or a sum of hits, stays one); the others give what conservation gives.
Derived derive_counts(const Program& program, const std::vector<FlowRecord>& records,
                      const std::vector<TracePoint>& points);

} // namespace tlac::report
