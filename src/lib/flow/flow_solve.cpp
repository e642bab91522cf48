/*
 * Treats a control-flow graph as linear equations, one for each closed side of a block, and solves
 * them by repeatedly taking an equation with a single unknown. solve does this with real counts,
 * while all_determined and plan_counters run the same propagation without values, to learn only
 * what would be known. Apart from that, same_runs groups blocks by dominance and post-dominance,
 * and plan_copies picks one block of each group. Both halves use the union-find helper root, and
 * no state outlives a call.
 */
#include "flow_solve.hpp"

#include <algorithm>
#include <memory>
#include <numeric>

namespace tlac::flow {

namespace {

// The equations of a graph: for each closed side of a block, the block's count less the arcs
// of that side is 0. Variables are the blocks, then the arcs.
class Equations {
  public:
    // Lays all equations out in one flat array, with start_ holding their bounds and a final end
    // mark. Two blocks closed on both sides with one arc 0 -> 1 have variables 0, 1 and 2 (the
    // arc); the equations are {0}, {0, 2}, {1, 2}, {1} and start_ is 0, 1, 3, 5, 6. A closed side
    // without arcs leaves the block alone in its equation, which makes its count 0. A variable
    // stands at most once in an equation, even the arc of a self-loop, whose two places are in
    // different equations.
    explicit Equations(const Graph& graph) : blocks_(graph.closure.size()) {
        const std::size_t arcs = graph.arcs.size();
        std::vector<std::vector<std::uint32_t>> in(blocks_), out(blocks_);
        for (std::size_t a = 0; a < arcs; ++a) {
            out[graph.arcs[a].first].push_back(static_cast<std::uint32_t>(blocks_ + a));
            in[graph.arcs[a].second].push_back(static_cast<std::uint32_t>(blocks_ + a));
        }
        of_variable_.resize(blocks_ + arcs);
        start_.push_back(0);
        for (std::size_t b = 0; b < blocks_; ++b) {
            for (const auto side : {IN_CLOSED, OUT_CLOSED}) {
                if (!(graph.closure[b] & side))
                    continue;
                const auto eq = static_cast<std::uint32_t>(start_.size() - 1);
                terms_.push_back(static_cast<std::uint32_t>(b));
                of_variable_[b].push_back(eq);
                for (const std::uint32_t arc : side == IN_CLOSED ? in[b] : out[b]) {
                    terms_.push_back(arc);
                    of_variable_[arc].push_back(eq);
                }
                start_.push_back(static_cast<std::uint32_t>(terms_.size()));
            }
        }
    }

    // Solves from the counted blocks; `value` may be null where only what is known matters.
    // Returns the number of blocks known.
    std::size_t run(const std::vector<bool>& counted, const std::vector<std::uint64_t>* value) {
        const std::size_t variables = of_variable_.size();
        const std::size_t equations = start_.size() - 1;
        // All working state is reset here, so one object can be run again with another counted
        // set, as plan_counters does for each block it tries.
        known_.assign(variables, false);
        // Without counts the values are not filled in and the sums stay 0, so value() and broken()
        // mean something only after a run with counts.
        if (value)
            values_.assign(variables, 0);
        unknown_.assign(equations, 0);
        sum_.assign(equations, 0);
        std::size_t blocks_known = 0;
        for (std::size_t b = 0; b < blocks_; ++b) {
            if (counted[b]) {
                known_[b] = true;
                ++blocks_known;
                if (value)
                    values_[b] = (*value)[b];
            }
        }
        work_.clear();
        for (std::size_t eq = 0; eq < equations; ++eq) {
            for (std::uint32_t t = start_[eq]; t < start_[eq + 1]; ++t) {
                const std::uint32_t v = terms_[t];
                if (!known_[v])
                    ++unknown_[eq];
                else if (value)
                    sum_[eq] += sign(eq, t) * values_[v];
            }
            if (unknown_[eq] == 1)
                work_.push_back(static_cast<std::uint32_t>(eq));
        }
        while (!work_.empty()) {
            const std::uint32_t eq = work_.back();
            work_.pop_back();
            // Another equation may have supplied the last unknown while this one waited in the
            // list. Then nothing is left to solve, and the search below would find no unknown term
            // to stop at.
            if (unknown_[eq] != 1)
                continue;
            std::uint32_t t = start_[eq];
            while (known_[terms_[t]])
                ++t;
            const std::uint32_t v = terms_[t];
            known_[v] = true;
            if (v < blocks_)
                ++blocks_known;
            std::uint64_t found = 0;
            // The sign is 1 or -1 and so its own inverse, which spares a division. For a block of
            // 10 with two departures, one known to be 3, the sum is 10 - 3 = 7, and the other arc
            // is -(-1 * 7) = 7.
            if (value) {
                // sign * x + sum = 0
                found = -(sign(eq, t) * sum_[eq]);
                values_[v] = found;
            }
            // This includes the equation just solved: its unknowns drop to 0 and its sum to 0, so
            // it is not queued again. An equation passes through one unknown only once, which
            // bounds the work.
            for (const std::uint32_t other : of_variable_[v]) {
                --unknown_[other];
                if (value) {
                    std::uint32_t at = start_[other];
                    while (terms_[at] != v)
                        ++at;
                    sum_[other] += sign(other, at) * found;
                }
                if (unknown_[other] == 1)
                    work_.push_back(other);
            }
        }
        return blocks_known;
    }

    // Equations with no unknown left whose sum is not 0.
    std::size_t broken() const {
        // An equation used to find its last unknown balances by construction. Only one whose terms
        // all became known by other means can be counted here, so the more blocks are counted, the
        // more this check covers.
        std::size_t count = 0;
        for (std::size_t eq = 0; eq + 1 < start_.size(); ++eq)
            count += unknown_[eq] == 0 && sum_[eq] != 0;
        return count;
    }
    std::size_t blocks() const { return blocks_; }
    bool known(std::size_t v) const { return known_[v]; }
    std::uint64_t value(std::size_t v) const { return values_[v]; }

  private:
    // The block's own term is +1, its arcs' -1 (modulo 2^64, as all the sums).
    std::uint64_t sign(std::uint32_t eq, std::uint32_t term) const {
        // All bits set is 2^64 - 1, which acts as -1 in unsigned arithmetic: 10 + (2^64 - 1) * 3
        // wraps round to 7.
        return term == start_[eq] ? 1 : ~std::uint64_t{0};
    }

    std::size_t blocks_;
    std::vector<std::uint32_t> start_; // equation i's terms: [start_[i], start_[i + 1])
    std::vector<std::uint32_t> terms_; // the first is the block, the rest its side's arcs
    std::vector<std::vector<std::uint32_t>> of_variable_;
    std::vector<bool> known_;
    std::vector<std::uint64_t> values_;
    std::vector<std::uint32_t> unknown_;
    std::vector<std::uint64_t> sum_;
    std::vector<std::uint32_t> work_;
};

// Finds the representative of a set, pointing nodes at their grandparents on the way so that later
// searches are shorter. Each set's representative must be its own parent, hence the iota before
// the first call.
std::uint32_t root(std::vector<std::uint32_t>& parent, std::uint32_t x) {
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

} // namespace

Solution solve(const Graph& graph, const std::vector<bool>& counted,
               const std::vector<std::uint64_t>& counts) {
    Equations equations(graph);
    equations.run(counted, &counts);
    Solution solution;
    const std::size_t blocks = graph.closure.size();
    solution.known.resize(blocks);
    solution.count.resize(blocks);
    for (std::size_t b = 0; b < blocks; ++b) {
        solution.known[b] = equations.known(b);
        // An undetermined count reads 0 here, so it has to be told from a real 0 by `known`.
        solution.count[b] = equations.value(b);
    }
    const std::size_t arcs = graph.arcs.size();
    solution.arc_known.resize(arcs);
    solution.arc_count.resize(arcs);
    for (std::size_t a = 0; a < arcs; ++a) {
        solution.arc_known[a] = equations.known(blocks + a);
        solution.arc_count[a] = equations.value(blocks + a);
    }
    solution.broken = equations.broken();
    return solution;
}

bool all_determined(const Graph& graph, const std::vector<bool>& counted) {
    Equations equations(graph);
    return equations.run(counted, nullptr) == graph.closure.size();
}

// Each group of joined blocks is solved as a small graph of its own, so that trying a block costs
// a run over its group and not over the whole graph. The split loses nothing, since an equation
// holds one block and its own arcs and so never spans two groups.
std::vector<bool> plan_counters(const Graph& graph, const std::vector<std::uint32_t>& order,
                                std::size_t largest) {
    const std::size_t blocks = graph.closure.size();
    std::vector<bool> counted(blocks, true);
    std::vector<std::uint32_t> parent(blocks);
    std::iota(parent.begin(), parent.end(), 0);
    for (const auto& [from, to] : graph.arcs)
        parent[root(parent, from)] = root(parent, to);
    // Each group's blocks, renumbered from 0 in the order of the graph.
    std::vector<std::uint32_t> group(blocks), local(blocks);
    std::vector<std::uint32_t> size(blocks, 0);
    for (std::uint32_t b = 0; b < blocks; ++b) {
        group[b] = root(parent, b);
        // The size before the increment is the block's number within its group, and the size at
        // the end is the group's. Blocks 2, 5 and 9 of one group become 0, 1 and 2.
        local[b] = size[group[b]]++;
    }
    std::vector<std::vector<std::uint32_t>> members(blocks);
    // Ascending order again, so that a block's place in members, and in the closure list built
    // from it, equals its local number.
    for (std::uint32_t b = 0; b < blocks; ++b)
        if (size[group[b]] <= largest)
            members[group[b]].push_back(b);
    std::vector<Graph> graphs(blocks);
    for (std::uint32_t b = 0; b < blocks; ++b)
        if (!members[b].empty())
            for (const std::uint32_t m : members[b])
                graphs[b].closure.push_back(graph.closure[m]);
    // Both ends of an arc lie in the same group, so looking at one of them is enough.
    for (const auto& [from, to] : graph.arcs)
        if (size[group[from]] <= largest)
            graphs[group[from]].arcs.emplace_back(local[from], local[to]);
    std::vector<std::unique_ptr<Equations>> solvers(blocks);
    std::vector<std::vector<bool>> kept(blocks);
    for (const std::uint32_t b : order) {
        const std::uint32_t g = group[b];
        if (size[g] > largest)
            continue;
        // A group is set up when `order` first names one of its blocks. One that is never named,
        // or is too large, keeps an empty list here and with it all its counters.
        if (kept[g].empty()) {
            kept[g].assign(size[g], true);
            solvers[g] = std::make_unique<Equations>(graphs[g]);
        }
        // Each trial builds on the removals already accepted, so earlier blocks are freed first.
        // Take A -> B, where only A's arrivals and B's departures are open: A is dropped, since B
        // gives the arc and the arc gives A; dropping B as well would leave nothing known, so B is
        // put back.
        kept[g][local[b]] = false;
        if (solvers[g]->run(kept[g], nullptr) != size[g])
            kept[g][local[b]] = true;
    }
    for (std::uint32_t b = 0; b < blocks; ++b)
        if (!kept[group[b]].empty())
            counted[b] = kept[group[b]][local[b]];
    return counted;
}

namespace {

// Immediate dominators from `root` over `next` (successors), with `before` (predecessors), by
// the iterative algorithm of Cooper, Harvey and Kennedy. -1 where `root` reaches no way.
std::vector<std::int64_t> dominators(const std::vector<std::vector<std::uint32_t>>& next,
                                     const std::vector<std::vector<std::uint32_t>>& before,
                                     std::uint32_t root) {
    const std::size_t n = next.size();
    std::vector<std::int64_t> number(n, -1); // postorder
    std::vector<std::uint32_t> postorder;
    std::vector<std::pair<std::uint32_t, std::size_t>> stack{{root, 0}};
    // -1 is a node not seen, -2 one on the stack, and 0 or more a finished one. Marking a node as
    // it is pushed keeps it from being pushed twice.
    number[root] = -2;
    while (!stack.empty()) {
        // These are references into the stack, which emplace_back may move, so neither is touched
        // after it in the same round.
        auto& [node, at] = stack.back();
        if (at < next[node].size()) {
            const std::uint32_t to = next[node][at++];
            if (number[to] == -1) {
                number[to] = -2;
                stack.emplace_back(to, 0);
            }
            continue;
        }
        number[node] = static_cast<std::int64_t>(postorder.size());
        postorder.push_back(node);
        stack.pop_back();
    }
    std::vector<std::int64_t> idom(n, -1);
    idom[root] = root;
    // Finds the nearest common dominator by climbing from whichever side has the lower postorder
    // number. A dominator finishes later than what it dominates, so the climb goes towards the
    // root, which has the highest number.
    const auto meet = [&](std::int64_t a, std::int64_t b) {
        while (a != b) {
            while (number[a] < number[b])
                a = idom[a];
            while (number[b] < number[a])
                b = idom[b];
        }
        return a;
    };
    for (bool changed = true; changed;) {
        changed = false;
        // Going backwards through the postorder visits a node after its predecessors, except along
        // arcs that close a loop; those are what the further rounds are for.
        for (std::size_t i = postorder.size(); i-- > 0;) {
            const std::uint32_t node = postorder[i];
            if (node == root)
                continue;
            std::int64_t found = -1;
            // Predecessors without a dominator yet are unreachable or not visited so far, and say
            // nothing in this round.
            for (const std::uint32_t p : before[node])
                if (idom[p] != -1)
                    found = found == -1 ? p : meet(p, found);
            if (found != -1 && idom[node] != found) {
                idom[node] = found;
                changed = true;
            }
        }
    }
    return idom;
}

} // namespace

// Dominance is worked out twice, forwards from the entries and backwards from the exits, and
// blocks related both ways are merged. In a diamond 0 -> 1, 0 -> 2, 1 -> 3, 2 -> 3, entered at 0
// and left at 3, 0 dominates 3 and 3 post-dominates 0, so the result is 0, 1, 2, 0.
std::vector<std::uint32_t> same_runs(const Graph& graph) {
    const std::size_t blocks = graph.closure.size();
    const auto outside = static_cast<std::uint32_t>(blocks); // entry or exit, places unknown
    std::vector<std::vector<std::uint32_t>> next(blocks + 1), before(blocks + 1);
    for (const auto& [from, to] : graph.arcs) {
        next[from].push_back(to);
        before[to].push_back(from);
    }
    std::vector<std::vector<std::uint32_t>> exits(blocks + 1), exits_before(blocks + 1);
    for (std::uint32_t b = 0; b < blocks; ++b) {
        if (!(graph.closure[b] & IN_CLOSED)) {
            next[outside].push_back(b);
            before[b].push_back(outside);
        }
    }
    // The reversed graph: from the exit back along every arc.
    for (const auto& [from, to] : graph.arcs) {
        exits[to].push_back(from);
        exits_before[from].push_back(to);
    }
    for (std::uint32_t b = 0; b < blocks; ++b) {
        if (!(graph.closure[b] & OUT_CLOSED)) {
            exits[outside].push_back(b);
            exits_before[b].push_back(outside);
        }
    }
    const std::vector<std::int64_t> idom = dominators(next, before, outside);
    const std::vector<std::int64_t> ipdom = dominators(exits, exits_before, outside);
    std::vector<std::uint32_t> parent(blocks);
    std::iota(parent.begin(), parent.end(), 0);
    // Climbs B's post-dominators, B itself included. It has to stop at `outside`, which is its own
    // parent in the tree and would hold the loop for ever.
    const auto post_dominates = [&](std::uint32_t c, std::uint32_t b) {
        for (std::int64_t at = b; at != -1 && at != outside; at = ipdom[at])
            if (at == c)
                return true;
        return false;
    };
    constexpr int WALK = 64; // dominators looked at above a block: enough for real code
    for (std::uint32_t c = 0; c < blocks; ++c) {
        // A block that no entry reaches, or that reaches no exit, stays in a class of its own.
        if (idom[c] == -1 || ipdom[c] == -1)
            continue;
        int steps = 0;
        // Giving up after WALK steps can only leave a class split, which costs extra cells but
        // does not make a copied hit wrong.
        for (std::int64_t b = idom[c]; b != -1 && b != outside && steps < WALK;
             b = idom[b], ++steps) {
            if (ipdom[b] != -1 && post_dominates(c, static_cast<std::uint32_t>(b))) {
                const std::uint32_t rb = root(parent, static_cast<std::uint32_t>(b));
                const std::uint32_t rc = root(parent, c);
                // The lower number becomes the root, so that a class's root is its first block, as
                // the result promises.
                parent[std::max(rb, rc)] = std::min(rb, rc);
            }
        }
    }
    std::vector<std::uint32_t> first(blocks);
    for (std::uint32_t b = 0; b < blocks; ++b)
        first[b] = root(parent, b);
    return first;
}

std::vector<bool> plan_copies(const Graph& graph, const std::vector<std::uint32_t>& order) {
    const std::vector<std::uint32_t> first = same_runs(graph);
    std::vector<bool> counted(first.size(), false);
    std::vector<std::int64_t> coldest(first.size(), -1);
    for (const std::uint32_t b : order)
        coldest[first[b]] = b; // the last of its class in the order
    // A class that `order` does not name still needs a cell. Its lowest block takes it, and later
    // ones find the place filled.
    for (std::size_t b = 0; b < first.size(); ++b)
        if (coldest[first[b]] == -1)
            coldest[first[b]] = static_cast<std::int64_t>(b);
    for (std::size_t b = 0; b < first.size(); ++b)
        counted[b] = coldest[first[b]] == static_cast<std::int64_t>(b);
    return counted;
}

} // namespace tlac::flow
