#include "branches.hpp"

#include "flow_solve.hpp"

#include <algorithm>
#include <map>

namespace tlac::report {

namespace {

// The row whose code holds an address, or null.
const RowPlace* place_at(const Program& program, std::uint64_t address) {
    const std::vector<RowPlace>& rows = program.row_places;
    const auto after = std::upper_bound(
        rows.begin(), rows.end(), address,
        [](std::uint64_t value, const RowPlace& row) { return value < row.start; });
    return after == rows.begin() ? nullptr : &*(after - 1);
}

// Whether all the code of [start, end) is of rows like `place`.
bool all_of_place(const Program& program, std::uint64_t start, std::uint64_t end,
                  const RowPlace& place) {
    const RowPlace* row = place_at(program, start);
    if (!row || !(*row == place))
        return false;
    const RowPlace* last = program.row_places.data() + program.row_places.size();
    for (++row; row != last && row->start < end; ++row)
        if (!(*row == place))
            return false;
    return true;
}

std::uint64_t at_least_0(std::uint64_t count) {
    // Counts lost between threads can make a difference fall below 0: it reads 0.
    return static_cast<std::int64_t>(count) < 0 ? 0 : count;
}

} // namespace

std::vector<BlockBranch> block_branches(const Program& program,
                                        const std::vector<BranchBlock>& blocks) {
    const std::size_t size = blocks.size();
    flow::Graph graph;
    std::vector<std::vector<std::uint32_t>> out(size), in(size); // arcs, by block
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> arc_of;
    const auto arc = [&](std::size_t from, std::uint32_t to) {
        const auto [at, added] = arc_of.try_emplace({static_cast<std::uint32_t>(from), to},
                                                    static_cast<std::uint32_t>(graph.arcs.size()));
        if (!added)
            return;
        graph.arcs.push_back(at->first);
        out[from].push_back(at->second);
        in[to].push_back(at->second);
    };
    std::vector<bool> out_closed(size, false);
    for (std::size_t b = 0; b < size; ++b) {
        const BranchBlock& block = blocks[b];
        const bool falls = block.leaves == Leaves::falls || block.leaves == Leaves::branches;
        if (falls && block.fall >= 0)
            arc(b, static_cast<std::uint32_t>(block.fall));
        if (block.leaves != Leaves::falls && block.leaves != Leaves::other)
            for (const std::uint32_t to : block.targets)
                arc(b, to);
        switch (block.leaves) {
        case Leaves::falls:
            out_closed[b] = block.fall >= 0;
            break;
        case Leaves::jumps:
            out_closed[b] = block.targets.size() == 1;
            break;
        case Leaves::branches:
            out_closed[b] = block.fall >= 0 && block.targets.size() == 1;
            break;
        case Leaves::table:
            out_closed[b] = !block.targets.empty();
            break;
        case Leaves::other:
            break;
        }
    }
    // Entered by its arcs alone: where tlac's record says so, or where one arc is all that
    // enters it from the code and it is no function's entry.
    std::vector<bool> in_closed(size, false);
    for (std::size_t b = 0; b < size; ++b)
        in_closed[b] = blocks[b].closed_in || (!blocks[b].entry && in[b].size() == 1);
    for (std::size_t b = 0; b < size; ++b)
        graph.closure.push_back(static_cast<std::uint8_t>((in_closed[b] ? flow::IN_CLOSED : 0) |
                                                          (out_closed[b] ? flow::OUT_CLOSED : 0)));
    std::vector<std::uint64_t> counts(size);
    for (std::size_t b = 0; b < size; ++b)
        counts[b] = blocks[b].count;
    // Which arcs are known follows from the graph alone, never from the counts (an arc of a
    // block that never ran is 0, but where another run's block ran it may not be known): so
    // every run of one program gives the same branches, and lcov adds them up.
    const flow::Solution solution = flow::solve(graph, std::vector<bool>(size, true), counts);

    // gcc's blocks of one statement at -O0: the block after a chain that branches joins it,
    // where it is all of the row that the chain's first block ends in and entered from the
    // chain alone (a switch's chain of comparisons, which may split a range apart).
    std::vector<std::uint32_t> head(size);
    const RowPlace* place = nullptr; // of the chain that ends at the block before
    bool branching = false;          // the chain branches
    for (std::size_t b = 0; b < size; ++b) {
        const BranchBlock& block = blocks[b];
        const std::uint32_t chain = b > 0 ? head[b - 1] : 0;
        const bool joins = b > 0 && place && branching && block.unoptimised && in_closed[b] &&
                           !in[b].empty() &&
                           all_of_place(program, block.start, block.end, *place) &&
                           std::all_of(in[b].begin(), in[b].end(), [&](std::uint32_t a) {
                               return graph.arcs[a].first < b && head[graph.arcs[a].first] == chain;
                           });
        if (joins) {
            head[b] = chain;
        } else {
            head[b] = static_cast<std::uint32_t>(b);
            place = block.unoptimised && block.end > block.start ? place_at(program, block.end - 1)
                                                                 : nullptr;
            branching = false;
        }
        branching |= block.leaves == Leaves::branches || block.leaves == Leaves::table;
    }

    // The block that the way of arc `a` out of a chain leads to: on past the jump that the
    // chain's last block falls into and nothing else enters.
    const auto forwarded = [&](std::uint32_t a) {
        const auto [from, to] = graph.arcs[a];
        const BranchBlock& block = blocks[to];
        if (blocks[from].fall != static_cast<std::int64_t>(to) || to != from + 1 ||
            block.leaves != Leaves::jumps || !out_closed[to] || !in_closed[to] ||
            in[to].size() != 1 || block.end <= block.start)
            return to;
        const RowPlace* row = place_at(program, block.start);
        return row && all_of_place(program, block.start, block.end, *row) ? block.targets.front()
                                                                          : to;
    };
    std::vector<BlockBranch> branches;
    for (std::size_t first = 0, last = 0; first < size; first = last) {
        for (last = first + 1; last < size && head[last] == first; ++last) {
        }
        bool branching = false, known = true;
        // A chain of several blocks, or a table: one statement's ways, gathered.
        const bool chain = last > first + 1 || blocks[first].leaves == Leaves::table;
        std::map<std::uint32_t, std::uint64_t> ways; // by the block entered: in code order
        for (std::size_t b = first; b < last && known; ++b) {
            branching |= blocks[b].leaves == Leaves::branches || blocks[b].leaves == Leaves::table;
            known = out_closed[b];
            for (const std::uint32_t a : out[b]) {
                const std::uint32_t to = graph.arcs[a].second;
                if (to > first && to < last) // on along the chain (the first may be looped to)
                    continue;
                known = known && solution.arc_known[a];
                ways[chain && b + 1 == last ? forwarded(a) : to] +=
                    at_least_0(solution.arc_count[a]);
            }
        }
        if (!branching || !known || ways.size() < 2)
            continue;
        BlockBranch branch{static_cast<std::uint32_t>(first), {}};
        const BranchBlock& block = blocks[first];
        if (last == first + 1 && block.leaves == Leaves::branches) {
            // A conditional branch: taken, then not taken.
            branch.ways = {ways[block.targets.front()],
                           ways[static_cast<std::uint32_t>(block.fall)]};
        } else {
            for (const auto& [to, count] : ways)
                branch.ways.push_back(count);
        }
        branches.push_back(std::move(branch));
    }
    return branches;
}

} // namespace tlac::report
