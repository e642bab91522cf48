// Flow conservation (src/lib/flow): the planned counters determine every block's count, and
// the derived counts are those of a real run of the graph.
#include "flow_solve.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace {

using tlac::flow::Graph;
constexpr std::uint8_t BOTH = tlac::flow::IN_CLOSED | tlac::flow::OUT_CLOSED;
constexpr std::uint8_t OUT = tlac::flow::OUT_CLOSED;
constexpr std::uint8_t IN = tlac::flow::IN_CLOSED;

struct Case {
    const char* name;
    Graph graph;
    std::vector<std::uint64_t> counts; // of one run
    std::size_t most_counted;          // the plan keeps at most these
};

std::vector<std::uint32_t> in_order(std::size_t n) {
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    return order;
}

TEST(FlowSolve, ThePlanDeterminesEveryCountAndDerivesTheRun) {
    const std::vector<Case> cases = {
        // entry 0 -> 1; 1 branches to 2 (body) or 3 (exit); 2 jumps back to 1; 3 returns.
        {"a loop", {{OUT, BOTH, BOTH, IN}, {{0, 1}, {1, 2}, {1, 3}, {2, 1}}}, {1, 11, 10, 1}, 2},
        // 0 branches to 1 or 2, both fall to 3, which returns.
        {"a diamond", {{OUT, BOTH, BOTH, IN}, {{0, 1}, {0, 2}, {1, 3}, {2, 3}}}, {5, 2, 3, 5}, 2},
        // 0 falls into 1, which branches back to itself or on to 2.
        {"a loop of one block", {{OUT, BOTH, IN}, {{0, 1}, {1, 1}, {1, 2}}}, {4, 40, 4}, 2},
        // A straight chain: one counter for all.
        {"a chain", {{OUT, BOTH, BOTH, IN}, {{0, 1}, {1, 2}, {2, 3}}}, {7, 7, 7, 7}, 1},
        // Calls: 0 calls (out open), 1 follows it (in open) and returns: both counted.
        {"a call", {{0, 0}, {}}, {3, 2}, 2},
    };
    for (const Case& c : cases) {
        const std::size_t n = c.graph.closure.size();
        const std::vector<bool> counted = tlac::flow::plan_counters(c.graph, in_order(n));
        EXPECT_TRUE(tlac::flow::all_determined(c.graph, counted)) << c.name;
        const auto kept =
            static_cast<std::size_t>(std::count(counted.begin(), counted.end(), true));
        EXPECT_LE(kept, c.most_counted) << c.name;
        const tlac::flow::Solution solution = tlac::flow::solve(c.graph, counted, c.counts);
        for (std::size_t b = 0; b < n; ++b) {
            EXPECT_TRUE(solution.known[b]) << c.name << ", block " << b;
            EXPECT_EQ(solution.count[b], c.counts[b]) << c.name << ", block " << b;
        }
    }
}

// Two blocks that each branch to the same two blocks: no count of the four is derivable from
// the others, and a block whose side is open gives nothing on that side.
TEST(FlowSolve, WhatConservationCannotGiveStaysCounted) {
    const Graph crossed{{OUT, OUT, IN, IN}, {{0, 2}, {0, 3}, {1, 2}, {1, 3}}};
    const std::vector<bool> counted = tlac::flow::plan_counters(crossed, in_order(4));
    EXPECT_EQ(std::count(counted.begin(), counted.end(), true), 4);
    const Graph open{{0, 0, 0}, {{0, 1}, {1, 2}}};
    EXPECT_FALSE(tlac::flow::all_determined(open, {true, false, true}));
}

// Blocks that run in the same runs: a loop's entry, its head and its exit, not its body; a
// diamond's top and bottom, not its arms; nothing across a call.
TEST(FlowSolve, TheSameRunsAreDominatorAndPostDominator) {
    const Graph loop{{OUT, BOTH, BOTH, IN}, {{0, 1}, {1, 2}, {1, 3}, {2, 1}}};
    EXPECT_EQ(tlac::flow::same_runs(loop), (std::vector<std::uint32_t>{0, 0, 2, 0}));
    const Graph diamond{{OUT, BOTH, BOTH, IN}, {{0, 1}, {0, 2}, {1, 3}, {2, 3}}};
    EXPECT_EQ(tlac::flow::same_runs(diamond), (std::vector<std::uint32_t>{0, 1, 2, 0}));
    // 0 calls (its departure unknown), 1 is where the call returns to (its arrival unknown).
    const Graph call{{IN, OUT}, {}};
    EXPECT_EQ(tlac::flow::same_runs(call), (std::vector<std::uint32_t>{0, 1}));
    // The cell goes to the coldest of a class: the loop's exit, last in the order.
    const std::vector<bool> cells = tlac::flow::plan_copies(loop, {2, 1, 0, 3});
    EXPECT_EQ(cells, (std::vector<bool>{false, false, true, true}));
}

} // namespace
