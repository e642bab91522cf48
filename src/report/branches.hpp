// The branches of a counts file: the count of every arc out of a block that branches, by flow
// conservation over the report's blocks, and the ways of each branch as gcov gives them.
#pragma once

#include "program.hpp"

#include <cstdint>
#include <vector>

namespace tlac::report {

enum class Leaves { falls, jumps, branches, table, other };

// One block of the report's graph, in address order: code from one trace point to the next.
struct BranchBlock {
    std::uint64_t start = 0;
    std::uint64_t end = 0; // where its code ends
    std::uint64_t count = 0;
    Leaves leaves = Leaves::other;
    std::int64_t fall = -1;             // the block it falls into (after a call too)
    std::vector<std::uint32_t> targets; // its jump's or branch's target, or its table's cases
    bool closed_in = false;             // tlac's flow record says every way in is an arc
    bool entry = false;                 // a function's entry: entered from places unknown
    bool unoptimised = false;           // of a unit compiled at -O0
};

// A branch: the block that heads it and the counts of its ways.
struct BlockBranch {
    std::uint32_t block;
    std::vector<std::uint64_t> ways;
};

// Every branch whose ways' counts conservation gives. A block that branches on a condition
// has two ways, taken first; a table's block one per case block. At -O0, where gcc's one
// block of a statement became several machine blocks (a switch's range check and its table,
// or its chain of comparisons; a floating-point comparison's two branches), they make one
// branch, as gcov sees it: those blocks run in a chain, each entered only from those before
// it, all of one row of the line table; its ways are the arcs that leave the chain, one per
// block they enter, in the order of those blocks' code. The block that the chain's last block
// falls into counts as the block it jumps to, where that fall alone enters it and it is a
// jump of one row: gcc gives the jump to the default after a switch's comparisons the row of
// the code after the switch.
std::vector<BlockBranch> block_branches(const Program& program,
                                        const std::vector<BranchBlock>& blocks);

} // namespace tlac::report
