#include "coverage.hpp"

#include "diagnostics.hpp"
#include "flow_counts.hpp"

#include <algorithm>
#include <unordered_map>

namespace tlac::report {

std::uint64_t FileCoverage::lines_run() const {
    return static_cast<std::uint64_t>(std::count_if(
        lines.begin(), lines.end(), [](const LineCount& line) { return line.count > 0; }));
}

namespace {

std::uint64_t add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

std::uint64_t key(std::uint32_t file, std::uint32_t line) {
    return std::uint64_t{file} << 32 | line;
}

// A stretch of one line's code within one block: a segment, cut where a trace point starts a
// block in it.
struct Piece {
    std::uint64_t start;
    std::uint64_t end;
    std::uint64_t line; // key(file, line); UINT64_MAX for the kit's code
    std::int64_t block; // the trace point whose block holds it; -1 before the sequence's first
    std::uint32_t sequence;
    bool block_start; // a trace point stands at its start
    bool unoptimised; // of a unit compiled at -O0 (Segment::unoptimised)
};

// An arc from one piece to another of the same line, with its count.
struct Arc {
    std::size_t from;
    std::size_t to;
    std::int64_t count;
};

// Back arcs of a depth-first walk over one line's arcs: each closes a loop that stays within
// the line, which gcov counts once per turn.
std::int64_t loops_within(const std::vector<Arc>& arcs) {
    std::unordered_map<std::size_t, std::vector<const Arc*>> out;
    for (const Arc& arc : arcs)
        out[arc.from].push_back(&arc);
    std::unordered_map<std::size_t, int> state; // 1 on the walk's path, 2 done
    std::int64_t turns = 0;
    for (const Arc& root : arcs) {
        if (state[root.from] != 0)
            continue;
        std::vector<std::pair<std::size_t, std::size_t>> path{{root.from, 0}};
        state[root.from] = 1;
        while (!path.empty()) {
            auto& [node, next] = path.back();
            const std::vector<const Arc*>& leaving = out[node];
            if (next == leaving.size()) {
                state[node] = 2;
                path.pop_back();
                continue;
            }
            const Arc* arc = leaving[next++];
            int& seen = state[arc->to];
            if (seen == 1)
                turns += arc->count;
            else if (seen == 0) {
                seen = 1;
                path.emplace_back(arc->to, 0);
            }
        }
    }
    return turns;
}

} // namespace

// A line's count is the number of times control entered its code from outside the line (from
// another line's code, a call, the function's entry), plus the turns of loops that stay within
// it, as gcov counts. Every trace point starts a block, run as often as its count says; code
// between two trace points runs straight through. So a piece that does not start a block is
// entered from the line before it once per run of its block, and one that starts a block is
// entered as often as its block runs, less what came in from its own line: the fall-through
// from the piece before it and the jumps and branches of its own line's pieces to it, read
// from the code. A branch's taken count is its block's count less that of the block it falls
// into. Every figure is a sum of counts, fixed by the code alone, so that the report of merged
// counts is the sum of the reports of each.
Coverage build_coverage(const Program& program, const std::vector<TracePoint>& counted,
                        bool complete, const std::vector<SegmentBranch>& branches, bool hits) {
    // Blocks that tlac left without a trace point get theirs back, with the count that flow
    // conservation gives them (of the hit form: the hits of a block that runs exactly when
    // they do): from here on every block has one.
    Derived derived;
    bool from_records = false;
    if (complete) {
        const std::vector<FlowRecord> records = read_flow_records(program.path);
        const bool copies = std::any_of(records.begin(), records.end(),
                                        [](const FlowRecord& r) { return r.flags & FLOW_COPIES; });
        // A hit says whether a block ran, not how often: no sum of hits gives another's.
        if (hits && !copies && std::any_of(records.begin(), records.end(), [](const FlowRecord& r) {
                return r.kind != FLOW_CASE && !(r.flags & FLOW_COUNTED);
            }))
            throw Failure(program.path, "hits of a program whose flow records leave blocks to "
                                        "be derived from counts: build the hit form with "
                                        "--flow-hits, not --flow-records");
        if (!hits || copies) {
            derived = derive_counts(program, records, counted);
            from_records = true;
            if (derived.undetermined)
                throw Failure(program.path, std::to_string(derived.undetermined) +
                                                " blocks whose count the flow records do not "
                                                "give (counts of another build?)");
        }
    }
    const std::vector<TracePoint>& points = from_records ? derived.points : counted;
    Coverage coverage;
    const std::vector<Segment>& segments = program.segments;
    std::vector<bool> file_traced(program.files.size(), false);
    const auto unmatched = [&](std::size_t point) {
        ++coverage.unmatched_points;
        coverage.unmatched_count = add(coverage.unmatched_count, points[point].count);
    };

    // Cut the segments into pieces at the trace points, in one walk over both.
    std::vector<Piece> pieces;
    pieces.reserve(segments.size() + points.size());
    std::size_t next = 0;
    std::int64_t block = -1;
    std::uint32_t sequence = UINT32_MAX;
    for (const Segment& segment : segments) {
        for (; next < points.size() && points[next].address < segment.start; ++next)
            unmatched(next);
        if (segment.sequence != sequence) {
            sequence = segment.sequence;
            block = -1;
        }
        const bool kit = program.kit_file[segment.file];
        const std::uint64_t line = kit ? UINT64_MAX : key(segment.file, segment.line);
        std::uint64_t start = segment.start;
        bool at_point = false;
        for (; next < points.size() && points[next].address < segment.end; ++next) {
            if (kit) {
                unmatched(next);
                continue;
            }
            if (line != UINT64_MAX)
                file_traced[segment.file] = true;
            if (points[next].address > start)
                pieces.push_back({start, points[next].address, line, block, sequence, at_point,
                                  segment.unoptimised});
            start = points[next].address;
            block = static_cast<std::int64_t>(next);
            at_point = true;
        }
        pieces.push_back(
            {start, segment.end, line, block, sequence, at_point, segment.unoptimised});
        // A compiler's code after a trace point of its sequence is traced, though no trace
        // point falls in its own rows (a header's inline code amid a block of another file).
        if (block >= 0 && segment.compiled && line != UINT64_MAX && complete)
            file_traced[segment.file] = true;
    }
    for (; next < points.size(); ++next)
        unmatched(next);

    // How each block ends: the piece before the next block's first, or the sequence's last.
    const auto count_of = [&](std::int64_t at) {
        return at < 0 ? std::int64_t{0} : static_cast<std::int64_t>(points[at].count);
    };
    std::unordered_map<std::uint64_t, std::size_t> block_at; // a block's start -> its piece
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (pieces[i].block_start)
            block_at.emplace(pieces[i].start, i);
    std::vector<Flow> flows(pieces.size());
    std::vector<bool> ends_block(pieces.size(), false);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const bool last = i + 1 == pieces.size() || pieces[i + 1].sequence != pieces[i].sequence ||
                          pieces[i + 1].start != pieces[i].end || pieces[i + 1].block_start;
        if (!last || pieces[i].block < 0)
            continue;
        ends_block[i] = true;
        flows[i] = flow_ending_at(program, pieces[i].end);
        // Only a target that starts a block is one.
        std::erase_if(flows[i].targets,
                      [&](std::uint64_t target) { return !block_at.contains(target); });
        // A jump or branch to no block is a misread of other bytes (a real one lands on a
        // label, which starts a block).
        if ((flows[i].exit == Exit::jumps || flows[i].exit == Exit::branches) &&
            flows[i].targets.empty())
            flows[i].exit = Exit::falls;
    }
    // The piece that a block falls into, and what it passes on that way.
    const auto falls_into = [&](std::size_t i) -> std::int64_t {
        if (i + 1 < pieces.size() && pieces[i + 1].sequence == pieces[i].sequence &&
            pieces[i + 1].start == pieces[i].end && pieces[i + 1].block_start)
            return static_cast<std::int64_t>(i + 1);
        return -1;
    };
    // The arcs into each block: a branch's two counts are exact where one of its ends is
    // entered by that arc alone.
    std::vector<int> arcs_in(pieces.size(), 0);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (!ends_block[i])
            continue;
        if (flows[i].exit == Exit::falls || flows[i].exit == Exit::branches)
            if (const std::int64_t into = falls_into(i); into >= 0)
                ++arcs_in[into];
        for (const std::uint64_t target : flows[i].targets)
            ++arcs_in[block_at.at(target)];
    }
    // What a block passes on by falling through, and by its jump or branch.
    const auto fall_count = [&](std::size_t i) -> std::int64_t {
        switch (flows[i].exit) {
        case Exit::jumps:
        case Exit::stops:
            return 0;
        case Exit::branches: {
            const std::int64_t into = falls_into(i);
            if (into < 0)
                return 0;
            const std::int64_t all = count_of(pieces[i].block);
            const std::int64_t fall = count_of(pieces[into].block);
            if (arcs_in[into] == 1)
                return fall;
            const std::size_t target = block_at.at(flows[i].targets.front());
            if (flows[i].targets.size() == 1 && arcs_in[target] == 1)
                return all - count_of(pieces[target].block);
            // Both ends entered from elsewhere too: only bounds are known.
            return std::clamp<std::int64_t>(fall, 0, all);
        }
        case Exit::falls:
            break;
        }
        return count_of(pieces[i].block);
    };
    const auto taken_count = [&](std::size_t i) {
        return count_of(pieces[i].block) - fall_count(i);
    };

    // The lines of each block, by the piece that starts it. A block runs straight through, so
    // a line in it is entered once per run of the block, wherever its code sits in it, less the
    // arcs from blocks that hold the line too.
    //
    // At -O0, gcc's blocks are gcov's: where a trace point sits amid the code of one row (no
    // row starts there), nothing jumps to it and the code before falls into it, the block
    // before and this one are one block of gcc's, unless a call ends the one before (gcc
    // starts a block after a call, but for the C library's built-ins that throw nothing and
    // its pure and const functions, call_keeps_block: those keep it whole). The rest of the call's
    // row, which stores its result, is then still of the call's block where its line is the last
    // line of neither block (a call whose arguments go on over more lines); where it is, gcc has
    // the same line's next statement there (the test of the result) and the line's blocks count
    // alike.
    std::vector<bool> targeted(pieces.size(), false);
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (ends_block[i])
            for (const std::uint64_t target : flows[i].targets)
                targeted[block_at.at(target)] = true;
    const auto row_starts_in = [&](std::uint64_t from, std::uint64_t to) {
        const auto at =
            std::lower_bound(program.row_starts.begin(), program.row_starts.end(), from);
        return at != program.row_starts.end() && *at < to;
    };
    enum class Join { none, block, row };
    const auto join = [&](std::size_t i) {
        if (!complete || i == 0 || !pieces[i].unoptimised || !pieces[i].block_start ||
            targeted[i] || pieces[i - 1].block < 0 || !ends_block[i - 1] ||
            pieces[i - 1].end != pieces[i].start || pieces[i - 1].sequence != pieces[i].sequence ||
            flows[i - 1].exit != Exit::falls)
            return Join::none;
        const bool call = ends_in_call(program, pieces[i].start);
        if (call && call_keeps_block(callee_ending_at(program, pieces[i].start)))
            return Join::block;
        if (row_starts_in(pieces[i].start, pieces[i].start + 1))
            return Join::none;
        if (!call)
            return Join::block;
        return pieces[i - 1].line == pieces[i].line &&
                       !row_starts_in(pieces[i].start, pieces[i].end)
                   ? Join::row
                   : Join::none;
    };
    std::vector<std::size_t> tails; // blocks that start with the rest of a call's row
    std::vector<std::int64_t> head(pieces.size(), -1);
    std::unordered_map<std::size_t, std::vector<std::uint64_t>> block_lines;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].block < 0)
            continue;
        const Join joined = join(i);
        head[i] = pieces[i].block_start && joined != Join::block ? static_cast<std::int64_t>(i)
                                                                 : head[i - 1];
        if (joined == Join::row)
            tails.push_back(i);
        // A step trace does not list every trace point: what follows one may not have run.
        if (pieces[i].line == UINT64_MAX || (!complete && !pieces[i].block_start))
            continue;
        std::vector<std::uint64_t>& in = block_lines[head[i]];
        if (std::find(in.begin(), in.end(), pieces[i].line) == in.end())
            in.push_back(pieces[i].line);
    }
    // gcc -O0 gives a jump that closes a loop the place (line and column) of the statement it
    // goes to: in gcov that jump is an arc, no block of the line. A block that is such a jump
    // alone, a row of its own, holds no line.
    const auto row_of = [&](const Piece& piece) -> const Segment* {
        const std::int64_t at = find_segment(segments, piece.start);
        return at < 0 ? nullptr : &segments[at];
    };
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (!pieces[i].block_start || !pieces[i].unoptimised || !ends_block[i] ||
            flows[i].exit != Exit::jumps || flows[i].targets.empty())
            continue;
        const std::size_t target = block_at.at(flows[i].targets.front());
        const Segment* jump = row_of(pieces[i]);
        const Segment* to = row_of(pieces[target]);
        if (target != i && jump && to && jump->start == pieces[i].start &&
            jump->end == pieces[i].end && to->start == pieces[target].start &&
            jump->file == to->file && jump->line == to->line && jump->column == to->column &&
            jump->column != 0)
            block_lines.erase(i);
    }
    // At -O0, gcov gives a block that holds several lines of a file to the last of them (the
    // highest number): that line counts the entries into its blocks from blocks that are not
    // its own, and a line that has no block of its own counts each run of every block that
    // holds it. (`x = c ? a :` over two lines: the first line counts its blocks' runs.)
    const auto owns = [](const std::vector<std::uint64_t>& in, std::uint64_t line) {
        return std::none_of(in.begin(), in.end(), [&](std::uint64_t other) {
            return other >> 32 == line >> 32 && other > line;
        });
    };
    // gcc -O0 gives a function's epilogue the line of its closing brace, a line of no
    // statement of the block before it: where that line has blocks of its own elsewhere (a
    // landing pad's cleanup in C++), gcov counts those alone.
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> epilogues; // line -> blocks
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        if (!complete || !pieces[i].unoptimised || pieces[i].block_start || !ends_block[i] ||
            flows[i].exit != Exit::stops || pieces[i].line == UINT64_MAX ||
            head[i] != head[i - 1] || pieces[i - 1].line == pieces[i].line)
            continue;
        std::vector<std::uint64_t>& in = block_lines[head[i]];
        bool earlier = false; // the line's code before, in the same block
        for (std::int64_t j = head[i]; j < static_cast<std::int64_t>(i); ++j)
            earlier |= pieces[j].line == pieces[i].line;
        if (!earlier) {
            std::erase(in, pieces[i].line);
            epilogues[pieces[i].line].push_back(static_cast<std::size_t>(head[i]));
        }
    }
    for (const auto& [line, blocks] : epilogues) {
        const bool elsewhere =
            std::any_of(block_lines.begin(), block_lines.end(), [&](const auto& b) {
                return std::find(b.second.begin(), b.second.end(), line) != b.second.end();
            });
        if (!elsewhere)
            for (const std::size_t block : blocks)
                block_lines[block].push_back(line);
    }
    for (const std::size_t i : tails) {
        std::vector<std::uint64_t>& before = block_lines[head[i - 1]];
        std::vector<std::uint64_t>& after = block_lines[i];
        const std::uint64_t line = pieces[i].line;
        bool again = false; // the line's code further on in the block
        for (std::size_t j = i + 1; j < pieces.size() && head[j] == static_cast<std::int64_t>(i);
             ++j)
            again |= pieces[j].line == line;
        if (!again && !owns(before, line) && !owns(after, line))
            std::erase(after, line);
    }
    struct LineState {
        std::int64_t entries = 0;
        std::int64_t busiest = 0; // the most that any one of its blocks ran
        std::vector<Arc> arcs;    // between blocks that hold the line
        bool unoptimised = false;
        // By gcov's rule: the runs of the blocks that hold it, and the entries into, the most
        // runs of and the arcs between the blocks that are its own.
        std::int64_t runs = 0;
        bool owner = false;
        std::int64_t owned_entries = 0;
        std::int64_t owned_busiest = 0;
        std::vector<Arc> owned_arcs;
    };
    std::unordered_map<std::uint64_t, LineState> lines;
    lines.reserve(segments.size());
    for (const Piece& piece : pieces)
        if (piece.line != UINT64_MAX)
            lines[piece.line].unoptimised |= piece.unoptimised;
    for (const auto& [block, in] : block_lines)
        for (const std::uint64_t line : in) {
            LineState& state = lines[line];
            const std::int64_t runs = count_of(pieces[block].block);
            state.entries += runs;
            state.busiest = std::max(state.busiest, runs);
            state.runs += runs;
            if (owns(in, line)) {
                state.owner = true;
                state.owned_entries += runs;
                state.owned_busiest = std::max(state.owned_busiest, runs);
            }
        }
    const auto arc = [&](std::size_t from, std::size_t to, std::int64_t count) {
        const auto source = block_lines.find(head[from]);
        const auto target = block_lines.find(to);
        if (source == block_lines.end() || target == block_lines.end())
            return;
        for (const std::uint64_t line : target->second) {
            if (std::find(source->second.begin(), source->second.end(), line) ==
                source->second.end())
                continue;
            LineState& state = lines[line];
            state.entries -= count;
            state.arcs.push_back({static_cast<std::size_t>(head[from]), to, count});
            if (owns(source->second, line) && owns(target->second, line)) {
                state.owned_entries -= count;
                state.owned_arcs.push_back({static_cast<std::size_t>(head[from]), to, count});
            }
        }
    };
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (!ends_block[i])
            continue;
        const std::int64_t into = falls_into(i);
        if (into >= 0 && (flows[i].exit == Exit::falls || flows[i].exit == Exit::branches))
            arc(i, static_cast<std::size_t>(into), fall_count(i));
        for (const std::uint64_t target : flows[i].targets) {
            const std::size_t to = block_at.at(target);
            if (static_cast<std::int64_t>(to) != into)
                arc(i, to, taken_count(i));
            break;
        }
    }

    // Files with trace points are reported, every line of code in them.
    std::vector<std::int64_t> slot(program.files.size(), -1);
    for (std::size_t file = 0; file < program.files.size(); ++file) {
        if (file_traced[file]) {
            slot[file] = static_cast<std::int64_t>(coverage.files.size());
            coverage.files.push_back({program.files[file], {}, {}, {}});
        } else if (!program.kit_file[file]) {
            coverage.untraced_files.push_back(program.files[file]);
        }
    }
    for (const auto& [where, state] : lines) {
        const std::int64_t at = slot[where >> 32];
        if (at < 0)
            continue;
        // A line is entered at least as often as its busiest block runs: where a branch's
        // counts are only bounded, that keeps a line that ran from reading less.
        std::int64_t count = 0;
        if (state.unoptimised && !state.owner) {
            count = hits ? state.busiest : state.runs;
        } else if (state.unoptimised) {
            const std::int64_t entered =
                state.owned_entries +
                (state.owned_arcs.empty() ? 0 : loops_within(state.owned_arcs));
            count = hits ? state.owned_busiest : std::max(entered, state.owned_busiest);
        } else {
            const std::int64_t entered =
                state.arcs.empty() ? state.entries : state.entries + loops_within(state.arcs);
            count = hits ? state.busiest : std::max(entered, state.busiest);
        }
        coverage.files[at].lines.push_back(
            {static_cast<std::uint32_t>(where),
             static_cast<std::uint64_t>(std::max<std::int64_t>(count, 0))});
    }

    // A function's count: that of its first trace point, or of its first line.
    std::vector<std::pair<std::size_t, LineCount>> extra;
    for (std::size_t i = 0; i < program.functions.size(); ++i) {
        const Function& function = program.functions[i];
        const std::int64_t found = find_segment(segments, function.address);
        if (found < 0)
            continue;
        const Segment& segment = segments[found];
        const std::int64_t at = slot[segment.file];
        if (at < 0)
            continue;
        std::uint64_t end = function.size ? function.address + function.size : UINT64_MAX;
        for (std::size_t j = i + 1; j < program.functions.size(); ++j) {
            if (program.functions[j].address > function.address) {
                end = std::min(end, program.functions[j].address);
                break;
            }
        }
        std::uint64_t count = 0;
        bool counted = false;
        auto point = std::lower_bound(
            points.begin(), points.end(), function.address,
            [](const TracePoint& p, std::uint64_t address) { return p.address < address; });
        if (point != points.end() && point->address < end) {
            const std::int64_t in = find_segment(segments, point->address);
            if (in >= 0 && segments[in].sequence == segment.sequence) {
                count = point->count;
                counted = true;
            }
        }
        if (!counted) {
            auto state = lines.find(key(segment.file, segment.line));
            if (state != lines.end())
                count =
                    static_cast<std::uint64_t>(std::max<std::int64_t>(state->second.entries, 0));
        }
        // gcov puts a function's entries on the line that declares it; where that line has
        // no code of its own, it gets a record of them.
        std::uint32_t line = segment.line;
        auto declared = std::lower_bound(
            program.declarations.begin(), program.declarations.end(), function.address,
            [](const Declaration& d, std::uint64_t address) { return d.address < address; });
        if (declared != program.declarations.end() && declared->address == function.address &&
            declared->file == segment.file) {
            line = declared->line;
            if (!lines.contains(key(segment.file, line)))
                extra.push_back({static_cast<std::size_t>(at), {line, count}});
        }
        coverage.files[at].functions.push_back({function.name, line, count});
    }

    for (const auto& [at, line] : extra) {
        std::vector<LineCount>& file_lines = coverage.files[at].lines;
        const std::uint32_t number = line.line; // clang 14 captures no structured binding
        if (std::none_of(file_lines.begin(), file_lines.end(),
                         [&](const LineCount& known) { return known.line == number; }))
            file_lines.push_back(line);
    }
    // A counts file's conditional branches, where their counts are exact: one of the branch's
    // ends is entered by that arc alone.
    if (complete && !hits) {
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (!ends_block[i] || flows[i].exit != Exit::branches || pieces[i].line == UINT64_MAX)
                continue;
            const std::int64_t into = falls_into(i);
            const std::size_t target = block_at.at(flows[i].targets.front());
            if (into < 0 || static_cast<std::int64_t>(target) == into ||
                (arcs_in[into] != 1 && (flows[i].targets.size() != 1 || arcs_in[target] != 1)))
                continue;
            const std::int64_t at = slot[pieces[i].line >> 32];
            if (at >= 0)
                coverage.files[at].branches.push_back(
                    {static_cast<std::uint32_t>(pieces[i].line),
                     static_cast<std::uint64_t>(std::max<std::int64_t>(taken_count(i), 0)),
                     static_cast<std::uint64_t>(std::max<std::int64_t>(fall_count(i), 0))});
        }
    }
    for (const SegmentBranch& branch : branches) {
        const Segment& segment = segments[branch.segment];
        if (slot[segment.file] < 0)
            continue;
        coverage.files[slot[segment.file]].branches.push_back(
            {segment.line, branch.taken, branch.not_taken});
    }
    for (FileCoverage& file : coverage.files)
        std::stable_sort(
            file.branches.begin(), file.branches.end(),
            [](const BranchCount& a, const BranchCount& b) { return a.line < b.line; });
    for (FileCoverage& file : coverage.files)
        std::sort(file.lines.begin(), file.lines.end(),
                  [](const LineCount& a, const LineCount& b) { return a.line < b.line; });
    std::sort(coverage.files.begin(), coverage.files.end(),
              [](const FileCoverage& a, const FileCoverage& b) { return a.path < b.path; });
    std::sort(coverage.untraced_files.begin(), coverage.untraced_files.end());
    for (const auto& [file, line] : program.untraced_lines)
        if (!program.kit_file[file])
            coverage.untraced_lines.emplace_back(program.files[file], line);
    std::sort(coverage.untraced_lines.begin(), coverage.untraced_lines.end());
    return coverage;
}

} // namespace tlac::report
