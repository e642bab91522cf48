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
        known_.assign(variables, false);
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
            if (value) {
                // sign * x + sum = 0
                found = -(sign(eq, t) * sum_[eq]);
                values_[v] = found;
            }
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

    std::size_t blocks() const { return blocks_; }
    bool known(std::size_t v) const { return known_[v]; }
    std::uint64_t value(std::size_t v) const { return values_[v]; }

  private:
    // The block's own term is +1, its arcs' -1 (modulo 2^64, as all the sums).
    std::uint64_t sign(std::uint32_t eq, std::uint32_t term) const {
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
        solution.count[b] = equations.value(b);
    }
    return solution;
}

bool all_determined(const Graph& graph, const std::vector<bool>& counted) {
    Equations equations(graph);
    return equations.run(counted, nullptr) == graph.closure.size();
}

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
        local[b] = size[group[b]]++;
    }
    std::vector<std::vector<std::uint32_t>> members(blocks);
    for (std::uint32_t b = 0; b < blocks; ++b)
        if (size[group[b]] <= largest)
            members[group[b]].push_back(b);
    std::vector<Graph> graphs(blocks);
    for (std::uint32_t b = 0; b < blocks; ++b)
        if (!members[b].empty())
            for (const std::uint32_t m : members[b])
                graphs[b].closure.push_back(graph.closure[m]);
    for (const auto& [from, to] : graph.arcs)
        if (size[group[from]] <= largest)
            graphs[group[from]].arcs.emplace_back(local[from], local[to]);
    std::vector<std::unique_ptr<Equations>> solvers(blocks);
    std::vector<std::vector<bool>> kept(blocks);
    for (const std::uint32_t b : order) {
        const std::uint32_t g = group[b];
        if (size[g] > largest)
            continue;
        if (kept[g].empty()) {
            kept[g].assign(size[g], true);
            solvers[g] = std::make_unique<Equations>(graphs[g]);
        }
        kept[g][local[b]] = false;
        if (solvers[g]->run(kept[g], nullptr) != size[g])
            kept[g][local[b]] = true;
    }
    for (std::uint32_t b = 0; b < blocks; ++b)
        if (!kept[group[b]].empty())
            counted[b] = kept[group[b]][local[b]];
    return counted;
}

std::vector<std::uint32_t> equal_counts(const Graph& graph) {
    const std::size_t blocks = graph.closure.size();
    const std::size_t arcs = graph.arcs.size();
    std::vector<std::uint32_t> parent(blocks + arcs);
    std::iota(parent.begin(), parent.end(), 0);
    std::vector<std::uint32_t> in(blocks, 0), out(blocks, 0);
    std::vector<std::int64_t> only_in(blocks, -1), only_out(blocks, -1);
    for (std::size_t a = 0; a < arcs; ++a) {
        const auto [from, to] = graph.arcs[a];
        ++out[from];
        only_out[from] = static_cast<std::int64_t>(a);
        ++in[to];
        only_in[to] = static_cast<std::int64_t>(a);
    }
    const auto join = [&](std::size_t a, std::size_t b) {
        const std::uint32_t ra = root(parent, static_cast<std::uint32_t>(a));
        const std::uint32_t rb = root(parent, static_cast<std::uint32_t>(b));
        // The smaller root stays, so that a class is named by its first block.
        parent[std::max(ra, rb)] = std::min(ra, rb);
    };
    for (std::size_t b = 0; b < blocks; ++b) {
        if ((graph.closure[b] & IN_CLOSED) && in[b] == 1)
            join(b, blocks + static_cast<std::size_t>(only_in[b]));
        if ((graph.closure[b] & OUT_CLOSED) && out[b] == 1)
            join(b, blocks + static_cast<std::size_t>(only_out[b]));
    }
    std::vector<std::uint32_t> first(blocks);
    for (std::size_t b = 0; b < blocks; ++b)
        first[b] = root(parent, static_cast<std::uint32_t>(b));
    return first;
}

std::vector<bool> plan_copies(const Graph& graph) {
    const std::vector<std::uint32_t> first = equal_counts(graph);
    std::vector<bool> counted(first.size());
    for (std::size_t b = 0; b < first.size(); ++b)
        counted[b] = first[b] == b;
    return counted;
}

} // namespace tlac::flow
