// Flow conservation over the blocks of a control-flow graph: a block runs as often as control
// arrives at it and as often as it leaves, so where a block's arrivals (or departures) are all
// known arcs, its count, and one arc of them, follow from the others. tlac plans which blocks
// need a counter with it; tlac-report derives the counts of the others with the same code, so
// that what one proves derivable the other derives.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace tlac::flow {

// Which of a block's two sums holds: every arrival is an arc of the graph (IN_CLOSED), every
// departure is (OUT_CLOSED). Where one is not closed, control may come from (or go to) places
// the graph does not know: a call, a return, a landing pad, an indirect jump.
enum Closure : std::uint8_t { IN_CLOSED = 1, OUT_CLOSED = 2 };

struct Graph {
    std::vector<std::uint8_t> closure;                         // per block
    std::vector<std::pair<std::uint32_t, std::uint32_t>> arcs; // from, to; no two the same
};

// Every block count that the counted ones determine, by conservation. Counts are exact
// modulo 2^64: a derived count is a sum of counted ones less others, so it is exact whenever
// the counted ones are (a count lost between threads can make it wrap; see the caller).
struct Solution {
    std::vector<bool> known;
    std::vector<std::uint64_t> count;
    // The same of each arc, in the graph's order.
    std::vector<bool> arc_known;
    std::vector<std::uint64_t> arc_count;
    // Sums whose every term was known and that do not hold: none where the graph is right and
    // the counts are of one whole run (a check, where every block is counted).
    std::size_t broken = 0;
};
Solution solve(const Graph& graph, const std::vector<bool>& counted,
               const std::vector<std::uint64_t>& counts);

// Whether every block's count follows from those of the counted blocks.
bool all_determined(const Graph& graph, const std::vector<bool>& counted);

// A set of blocks to count, from which every other block's count follows: all blocks to begin
// with, then each block in `order` (hottest first) left out where the rest still determine
// every count. Blocks that no arc joins are planned apart, and a group of more than
// `largest` blocks keeps every counter (the plan takes time quadratic in a group's size).
std::vector<bool> plan_counters(const Graph& graph, const std::vector<std::uint32_t>& order,
                                std::size_t largest = 4000);

// The blocks that run in exactly the same runs: B and C where every way into C from a block
// entered from places unknown passes B (B dominates C: C ran, so B did) and every way from B
// to a block that leaves for places unknown passes C (C post-dominates B: B ran, so C did),
// and the other way round. Per block, the first block of its class (a class number).
std::vector<std::uint32_t> same_runs(const Graph& graph);

// One hit cell a class of same_runs: its block that comes last in `order` (hottest first).
// A block that ran in a run made every block of its class run in that run, so hits, and their
// sums over runs, are copied exactly.
std::vector<bool> plan_copies(const Graph& graph, const std::vector<std::uint32_t>& order);

} // namespace tlac::flow
