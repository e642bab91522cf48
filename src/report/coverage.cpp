#include "coverage.hpp"

#include "branches.hpp"
#include "counts_file.hpp"
#include "diagnostics.hpp"
#include "flow_counts.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace tlac::report {

std::uint64_t FileCoverage::lines_run() const {
    return static_cast<std::uint64_t>(std::count_if(
        lines.begin(), lines.end(), [](const LineCount& line) { return line.count > 0; }));
}

std::uint64_t BranchCount::ways_taken() const {
    return static_cast<std::uint64_t>(
        std::count_if(ways.begin(), ways.end(), [](std::uint64_t way) { return way > 0; }));
}

namespace {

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

// The points that the report goes by: where flow records leave blocks without a trace point,
// those of the counts file with the derived ones among them (of the hit form: the hits of a
// block that runs exactly when they do), so that every block has one; nullopt where the
// counts file's points are all.
std::optional<std::vector<TracePoint>> derived_points(const Program& program,
                                                      const std::vector<FlowRecord>& records,
                                                      const std::vector<TracePoint>& counted,
                                                      bool complete, bool hits) {
    if (!complete)
        return std::nullopt;
    const bool copies = std::any_of(records.begin(), records.end(),
                                    [](const FlowRecord& r) { return r.flags & FLOW_COPIES; });
    // A hit says whether a block ran, not how often: no sum of hits gives another's.
    if (hits && !copies && std::any_of(records.begin(), records.end(), [](const FlowRecord& r) {
            return r.kind != FLOW_CASE && !(r.flags & FLOW_COUNTED);
        }))
        throw Failure(program.path, "hits of a program whose flow records leave blocks to "
                                    "be derived from counts: build the hit form with "
                                    "--flow-hits, not --flow-records");
    if (hits && !copies)
        return std::nullopt;
    Derived derived = derive_counts(program, records, counted);
    if (derived.undetermined)
        throw Failure(program.path, std::to_string(derived.undetermined) +
                                        " blocks whose count the flow records do not "
                                        "give (counts of another build?)");
    return std::move(derived.points);
}

// Whether gcov gives the line no record though it owns code (lone_braces.hpp).
bool lone_brace(const Program& program, std::uint64_t file, std::uint32_t line) {
    return std::binary_search(program.lone_braces.begin(), program.lone_braces.end(),
                              std::pair{static_cast<std::uint32_t>(file), line});
}

// The segments cut into pieces at the trace points, in one walk over both, and which files
// hold traced code. Points that fall in no segment, or in the kit's code, are counted as
// unmatched in `coverage`.
struct Pieces {
    std::vector<Piece> pieces;
    std::vector<bool> file_traced;
};

Pieces cut_into_pieces(const Program& program, const std::vector<TracePoint>& points, bool complete,
                       Coverage& coverage) {
    const std::vector<Segment>& segments = program.segments;
    Pieces cut{{}, std::vector<bool>(program.files.size(), false)};
    std::vector<Piece>& pieces = cut.pieces;
    const auto unmatched = [&](std::size_t point) {
        ++coverage.unmatched_points;
        coverage.unmatched_count = add_counts(coverage.unmatched_count, points[point].count);
    };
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
                cut.file_traced[segment.file] = true;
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
            cut.file_traced[segment.file] = true;
    }
    for (; next < points.size(); ++next)
        unmatched(next);
    return cut;
}

// The C++ runtime's calls that pass an exception on and never return: what follows one is
// another block's code (the next landing pad, the function's epilogue), never its way on.
bool unwinds(std::string_view callee) {
    return callee == "_Unwind_Resume" || callee == "__cxa_end_cleanup" || callee == "__cxa_throw" ||
           callee == "__cxa_rethrow" || callee == "_ZSt9terminatev";
}

// The blocks that the pieces make: how each ends (at the piece before the next block's first,
// or the sequence's last), and how many arcs enter each.
struct Blocks {
    const std::vector<Piece>& pieces;
    const std::vector<TracePoint>& points;
    std::unordered_map<std::uint64_t, std::size_t> block_at; // a block's start -> its piece
    std::vector<Flow> flows;
    std::vector<bool> ends_block;
    std::vector<int> arcs_in;
    std::vector<bool> padded;  // ends where its function's code ends, before the piece does
    std::vector<bool> unwinds; // ends in a call that never returns (a throw, a cleanup's resume)
};

std::int64_t count_of(const Blocks& blocks, std::int64_t at) {
    return at < 0 ? std::int64_t{0} : static_cast<std::int64_t>(blocks.points[at].count);
}

// The piece that a block falls into, or -1.
std::int64_t falls_into(const Blocks& blocks, std::size_t i) {
    const std::vector<Piece>& pieces = blocks.pieces;
    if (!blocks.padded[i] && i + 1 < pieces.size() &&
        pieces[i + 1].sequence == pieces[i].sequence && pieces[i + 1].start == pieces[i].end &&
        pieces[i + 1].block_start)
        return static_cast<std::int64_t>(i + 1);
    return -1;
}

Blocks read_blocks(const Program& program, const std::vector<Piece>& pieces,
                   const std::vector<TracePoint>& points) {
    Blocks blocks{pieces,
                  points,
                  {},
                  std::vector<Flow>(pieces.size()),
                  std::vector<bool>(pieces.size(), false),
                  std::vector<int>(pieces.size(), 0),
                  std::vector<bool>(pieces.size(), false),
                  std::vector<bool>(pieces.size(), false)};
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (pieces[i].block_start)
            blocks.block_at.emplace(pieces[i].start, i);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const bool last = i + 1 == pieces.size() || pieces[i + 1].sequence != pieces[i].sequence ||
                          pieces[i + 1].start != pieces[i].end || pieces[i + 1].block_start;
        if (!last || pieces[i].block < 0)
            continue;
        blocks.ends_block[i] = true;
        Flow& flow = blocks.flows[i];
        const std::uint64_t end = code_end(program, pieces[i].start, pieces[i].end);
        blocks.padded[i] = end != pieces[i].end;
        flow = flow_ending_at(program, end, points[pieces[i].block].address);
        blocks.unwinds[i] = pieces[i].unoptimised && flow.exit == Exit::falls &&
                            ends_in_call(program, end) && unwinds(callee_ending_at(program, end));
        // Only a target that starts a block is one (past the padding that aligns it).
        for (std::uint64_t& target : flow.targets)
            if (!blocks.block_at.contains(target))
                target = past_padding(program, target);
        std::erase_if(flow.targets,
                      [&](std::uint64_t target) { return !blocks.block_at.contains(target); });
        // A jump or branch to no block is a misread of other bytes (a real one lands on a
        // label, which starts a block).
        if ((flow.exit == Exit::jumps || flow.exit == Exit::branches) && flow.targets.empty())
            flow.exit = Exit::falls;
    }
    // The arcs into each block: a branch's two counts are exact where one of its ends is
    // entered by that arc alone.
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (!blocks.ends_block[i])
            continue;
        const Flow& flow = blocks.flows[i];
        if (flow.exit == Exit::falls || flow.exit == Exit::branches)
            if (const std::int64_t into = falls_into(blocks, i); into >= 0)
                ++blocks.arcs_in[into];
        for (const std::uint64_t target : flow.targets)
            ++blocks.arcs_in[blocks.block_at.at(target)];
    }
    return blocks;
}

// What a block passes on by falling through.
std::int64_t fall_count(const Blocks& blocks, std::size_t i) {
    const std::vector<Piece>& pieces = blocks.pieces;
    const Flow& flow = blocks.flows[i];
    switch (flow.exit) {
    case Exit::jumps:
    case Exit::stops:
        return 0;
    case Exit::branches: {
        const std::int64_t into = falls_into(blocks, i);
        if (into < 0)
            return 0;
        const std::int64_t all = count_of(blocks, pieces[i].block);
        const std::int64_t fall = count_of(blocks, pieces[into].block);
        if (blocks.arcs_in[into] == 1)
            return fall;
        const std::size_t target = blocks.block_at.at(flow.targets.front());
        if (flow.targets.size() == 1 && blocks.arcs_in[target] == 1)
            return all - count_of(blocks, pieces[target].block);
        // Both ends entered from elsewhere too: only bounds are known.
        return std::clamp<std::int64_t>(fall, 0, all);
    }
    case Exit::falls:
        break;
    }
    return count_of(blocks, pieces[i].block);
}

// What a block passes on by its jump or branch.
std::int64_t taken_count(const Blocks& blocks, std::size_t i) {
    return count_of(blocks, blocks.pieces[i].block) - fall_count(blocks, i);
}

// The piece that starts the trace block that piece `i` is in.
std::size_t block_start_of(const Blocks& blocks, std::size_t i) {
    return blocks.block_at.at(blocks.points[blocks.pieces[i].block].address);
}

// gcc -O0 C++: the blocks of exception cleanups, marked at the piece that starts each. A
// landing pad is a block that no arc enters and that starts no function; a block that only
// cleanup code enters is cleanup code too.
std::vector<bool> cleanup_code(const Program& program, const Blocks& blocks) {
    const std::vector<Piece>& pieces = blocks.pieces;
    std::vector<bool> cleanup(pieces.size(), false);
    if (std::none_of(pieces.begin(), pieces.end(), [](const Piece& p) { return p.unoptimised; }))
        return cleanup;
    std::vector<std::vector<std::size_t>> from(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (!blocks.ends_block[i])
            continue;
        const std::size_t head = block_start_of(blocks, i);
        const Flow& flow = blocks.flows[i];
        if ((flow.exit == Exit::falls && !blocks.unwinds[i]) || flow.exit == Exit::branches)
            if (const std::int64_t into = falls_into(blocks, i); into >= 0)
                from[into].push_back(head);
        for (const std::uint64_t target : flow.targets)
            from[blocks.block_at.at(target)].push_back(head);
    }
    // The function that holds an address, by its place in program.functions, or -1.
    const auto function_of = [&](std::uint64_t address) -> std::int64_t {
        const auto after = std::upper_bound(
            program.functions.begin(), program.functions.end(), address,
            [](std::uint64_t value, const Function& f) { return value < f.address; });
        return after == program.functions.begin()
                   ? -1
                   : static_cast<std::int64_t>(after - program.functions.begin()) - 1;
    };
    // Only a function that catches or passes an exception on has landing pads (C's blocks
    // that nothing enters are the targets of a computed goto).
    std::unordered_set<std::int64_t> handles;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (!blocks.ends_block[i] || !pieces[i].unoptimised)
            continue;
        const std::uint64_t end = code_end(program, pieces[i].start, pieces[i].end);
        if (blocks.unwinds[i] ||
            (ends_in_call(program, end) && callee_ending_at(program, end) == "__cxa_begin_catch"))
            handles.insert(function_of(pieces[i].start));
    }
    if (handles.empty())
        return cleanup;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (!pieces[i].block_start || !pieces[i].unoptimised || !from[i].empty())
            continue;
        const std::int64_t function = function_of(pieces[i].start);
        cleanup[i] = function >= 0 && program.functions[function].address != pieces[i].start &&
                     handles.contains(function);
    }
    for (bool more = true; more;) {
        more = false;
        for (std::size_t i = 0; i < pieces.size(); ++i)
            if (pieces[i].block_start && pieces[i].unoptimised && !cleanup[i] && !from[i].empty() &&
                std::all_of(from[i].begin(), from[i].end(),
                            [&](std::size_t head) { return cleanup[head]; })) {
                cleanup[i] = true;
                more = true;
            }
    }
    return cleanup;
}

// gcc -O0 passes an exception from one cleanup to the next one out (the code after a
// destructor's call) through a block of its own that holds no line. Where the next cleanup
// is a join of several paths, gcov counts that way into it as an entry, though both cleanups
// are of one line (a `}` that destroys two objects).
bool cleanup_passes_on(const Program& program, const Blocks& blocks,
                       const std::vector<bool>& cleanup, std::size_t i, std::size_t into) {
    const std::size_t head = block_start_of(blocks, i);
    return cleanup[into] && cleanup[head] && blocks.arcs_in[into] > 1 &&
           (ends_in_call(program, blocks.pieces[into].start) ||
            ends_in_call(program, blocks.pieces[head].start));
}

// Whether a line is the last (the highest) of its file among a block's lines: gcov's owner.
bool owns(const std::vector<std::uint64_t>& in, std::uint64_t line) {
    return std::none_of(in.begin(), in.end(), [&](std::uint64_t other) {
        return other >> 32 == line >> 32 && other > line;
    });
}

// The lines of each block, by the piece that starts it, and each piece's block (`head`).
struct BlockLines {
    std::vector<std::int64_t> head;
    std::unordered_map<std::size_t, std::vector<std::uint64_t>> lines;
    std::vector<bool> call_tail; // starts with the rest of a call's row
};

// At -O0, gcc's blocks are gcov's: where a trace point sits amid the code of one row (no row
// starts there), nothing jumps to it and the code before falls into it, the block before and
// this one are one block of gcc's, unless a call ends the one before (gcc starts a block after
// a call, but for the C library's built-ins that throw nothing and its pure and const
// functions, call_keeps_block: those keep it whole). The rest of the call's row, which stores
// its result, is then still of the call's block where its line is the last line of neither
// block (a call whose arguments go on over more lines); where it is, gcc has the same line's
// next statement there (the test of the result) and the line's blocks count alike.
enum class Join { none, block, row };

bool row_starts_in(const Program& program, std::uint64_t from, std::uint64_t to) {
    const auto at = std::lower_bound(program.row_starts.begin(), program.row_starts.end(), from);
    return at != program.row_starts.end() && *at < to;
}

Join join_at(const Program& program, const Blocks& blocks, const std::vector<bool>& targeted,
             bool complete, std::size_t i) {
    const std::vector<Piece>& pieces = blocks.pieces;
    if (!complete || i == 0 || !pieces[i].unoptimised || !pieces[i].block_start || targeted[i] ||
        pieces[i - 1].block < 0 || !blocks.ends_block[i - 1] ||
        pieces[i - 1].end != pieces[i].start || pieces[i - 1].sequence != pieces[i].sequence ||
        blocks.flows[i - 1].exit != Exit::falls)
        return Join::none;
    const bool call = ends_in_call(program, pieces[i].start);
    if (call && call_keeps_block(callee_ending_at(program, pieces[i].start)))
        return Join::block;
    if (row_starts_in(program, pieces[i].start, pieces[i].start + 1))
        return Join::none;
    if (!call)
        return Join::block;
    return pieces[i - 1].line == pieces[i].line &&
                   !row_starts_in(program, pieces[i].start, pieces[i].end)
               ? Join::row
               : Join::none;
}

// gcc -O0 gives a jump that closes a loop the place (line and column) of the statement it goes
// to: in gcov that jump is an arc, no block of the line. A block that is such a jump alone, a
// row of its own, holds no line.
void drop_loop_closers(const Program& program, const Blocks& blocks, BlockLines& of) {
    const std::vector<Piece>& pieces = blocks.pieces;
    const std::vector<Segment>& segments = program.segments;
    const auto row_of = [&](const Piece& piece) -> const Segment* {
        const std::int64_t at = find_segment(segments, piece.start);
        return at < 0 ? nullptr : &segments[at];
    };
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Flow& flow = blocks.flows[i];
        if (!pieces[i].block_start || !pieces[i].unoptimised || !blocks.ends_block[i] ||
            flow.exit != Exit::jumps || flow.targets.empty())
            continue;
        const std::size_t target = blocks.block_at.at(flow.targets.front());
        const Segment* jump = row_of(pieces[i]);
        const Segment* to = row_of(pieces[target]);
        if (target != i && jump && to && jump->start == pieces[i].start &&
            jump->end == pieces[i].end && to->start == pieces[target].start &&
            jump->file == to->file && jump->line == to->line && jump->column == to->column &&
            jump->column != 0)
            of.lines.erase(i);
    }
}

// gcc -O0 gives a function's epilogue the line of its closing brace, a line of no statement of
// the block before it: where that line has blocks of its own elsewhere (a landing pad's
// cleanup in C++), gcov counts those alone.
void keep_epilogues_apart(const Blocks& blocks, bool complete, BlockLines& of) {
    const std::vector<Piece>& pieces = blocks.pieces;
    const std::vector<std::int64_t>& head = of.head;
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> epilogues; // line -> blocks
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        if (!complete || !pieces[i].unoptimised || pieces[i].block_start || !blocks.ends_block[i] ||
            blocks.flows[i].exit != Exit::stops || pieces[i].line == UINT64_MAX ||
            head[i] != head[i - 1] || pieces[i - 1].line == pieces[i].line)
            continue;
        std::vector<std::uint64_t>& in = of.lines[head[i]];
        bool earlier = false; // the line's code before, in the same block
        for (std::int64_t j = head[i]; j < static_cast<std::int64_t>(i); ++j)
            earlier |= pieces[j].line == pieces[i].line;
        if (!earlier) {
            std::erase(in, pieces[i].line);
            epilogues[pieces[i].line].push_back(static_cast<std::size_t>(head[i]));
        }
    }
    for (const auto& [where, at] : epilogues) {
        const std::uint64_t line = where; // clang 14 captures no structured binding
        const bool elsewhere = std::any_of(of.lines.begin(), of.lines.end(), [&](const auto& b) {
            return std::find(b.second.begin(), b.second.end(), line) != b.second.end();
        });
        if (!elsewhere)
            for (const std::size_t block : at)
                of.lines[block].push_back(line);
    }
}

// gcc -O0: the pieces of the functions that the compiler made (an implicit constructor or
// destructor, a unit's static initialisation), which gcov leaves out.
std::vector<bool> artificial_code(const Program& program, const std::vector<Piece>& pieces) {
    std::vector<bool> artificial(pieces.size(), false);
    for (const Declaration& declared : program.declarations) {
        if (!declared.artificial)
            continue;
        const auto function = std::lower_bound(
            program.functions.begin(), program.functions.end(), declared.address,
            [](const Function& f, std::uint64_t value) { return f.address < value; });
        if (function == program.functions.end() || function->address != declared.address ||
            function->size == 0)
            continue;
        const std::uint64_t end = function->address + function->size;
        auto piece =
            std::lower_bound(pieces.begin(), pieces.end(), declared.address,
                             [](const Piece& p, std::uint64_t value) { return p.start < value; });
        for (; piece != pieces.end() && piece->start < end; ++piece)
            if (piece->unoptimised)
                artificial[static_cast<std::size_t>(piece - pieces.begin())] = true;
    }
    return artificial;
}

// gcc -O0 C++ puts a function's epilogue after its landing pads, where the row of the last
// cleanup's line runs on over it: that code is the tail of the return's block, to which gcov
// gives no line of the cleanup's. The epilogue then holds no line.
void drop_cleanup_epilogues(const Program& program, const Blocks& blocks,
                            const std::vector<bool>& cleanup, BlockLines& of) {
    const std::vector<Piece>& pieces = blocks.pieces;
    for (std::size_t c = 1; c < pieces.size(); ++c) {
        const Piece& before = pieces[c - 1];
        if (!pieces[c].block_start || !pieces[c].unoptimised || cleanup[c] ||
            of.head[c] != static_cast<std::int64_t>(c) || before.block < 0 ||
            before.sequence != pieces[c].sequence || before.end != pieces[c].start ||
            before.line != pieces[c].line || pieces[c].line == UINT64_MAX ||
            !cleanup[block_start_of(blocks, c - 1)] ||
            row_starts_in(program, pieces[c].start, pieces[c].start + 1))
            continue;
        std::size_t end = c;
        while (!blocks.ends_block[end] && end + 1 < pieces.size() &&
               pieces[end + 1].line == pieces[c].line && !pieces[end + 1].block_start)
            ++end;
        if (blocks.ends_block[end] && blocks.flows[end].exit == Exit::stops)
            std::erase(of.lines[c], pieces[c].line);
    }
}

// A block that starts with the rest of a call's row (Join::row) holds that line only where
// the line has more code further on in it, or is the last line of one of the two blocks.
void drop_call_tails(const Blocks& blocks, const std::vector<std::size_t>& tails, BlockLines& of) {
    const std::vector<Piece>& pieces = blocks.pieces;
    for (const std::size_t i : tails) {
        std::vector<std::uint64_t>& before = of.lines[of.head[i - 1]];
        std::vector<std::uint64_t>& after = of.lines[i];
        const std::uint64_t line = pieces[i].line;
        bool again = false; // the line's code further on in the block
        for (std::size_t j = i + 1; j < pieces.size() && of.head[j] == static_cast<std::int64_t>(i);
             ++j)
            again |= pieces[j].line == line;
        if (!again && !owns(before, line) && !owns(after, line))
            std::erase(after, line);
    }
}

// The lines of each block. A block runs straight through, so a line in it is entered once per
// run of the block, wherever its code sits in it, less the arcs from blocks that hold the line
// too.
BlockLines lines_of_blocks(const Program& program, const Blocks& blocks,
                           const std::vector<bool>& cleanup, bool complete) {
    const std::vector<Piece>& pieces = blocks.pieces;
    std::vector<bool> targeted(pieces.size(), false);
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (blocks.ends_block[i])
            for (const std::uint64_t target : blocks.flows[i].targets)
                targeted[blocks.block_at.at(target)] = true;
    BlockLines of{
        std::vector<std::int64_t>(pieces.size(), -1), {}, std::vector<bool>(pieces.size(), false)};
    std::vector<std::size_t> tails; // blocks that start with the rest of a call's row
    const std::vector<bool> artificial = artificial_code(program, pieces);
    std::unordered_map<std::size_t, std::vector<std::uint64_t>> made; // their lines, by block
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].block < 0)
            continue;
        const Join joined = join_at(program, blocks, targeted, complete, i);
        of.head[i] = pieces[i].block_start && joined != Join::block ? static_cast<std::int64_t>(i)
                                                                    : of.head[i - 1];
        if (joined == Join::row) {
            tails.push_back(i);
            of.call_tail[i] = true;
        }
        // A step trace does not list every trace point: what follows one may not have run.
        if (pieces[i].line == UINT64_MAX || (!complete && !pieces[i].block_start))
            continue;
        std::vector<std::uint64_t>& in = artificial[i] ? made[of.head[i]] : of.lines[of.head[i]];
        if (std::find(in.begin(), in.end(), pieces[i].line) == in.end())
            in.push_back(pieces[i].line);
    }
    // A line that only the compiler's own functions hold keeps their counts.
    if (!made.empty()) {
        std::unordered_set<std::uint64_t> held;
        for (const auto& [block, in] : of.lines)
            held.insert(in.begin(), in.end());
        for (const auto& [block, in] : made)
            for (const std::uint64_t line : in)
                if (!held.contains(line))
                    of.lines[block].push_back(line);
    }
    drop_loop_closers(program, blocks, of);
    keep_epilogues_apart(blocks, complete, of);
    if (complete)
        drop_cleanup_epilogues(program, blocks, cleanup, of);
    drop_call_tails(blocks, tails, of);
    return of;
}

// What the report knows of a line: the entries into its blocks, and at -O0 by gcov's rule,
// the runs of the blocks that hold it, and the entries into, the most runs of and the arcs
// between the blocks that are its own.
struct LineState {
    std::int64_t entries = 0;
    std::int64_t busiest = 0; // the most that any one of its blocks ran
    std::vector<Arc> arcs;    // between blocks that hold the line
    bool unoptimised = false;
    std::int64_t runs = 0;
    bool owner = false;
    std::int64_t owned_entries = 0;
    std::int64_t owned_busiest = 0;
    std::vector<Arc> owned_arcs;
};

using LineStates = std::unordered_map<std::uint64_t, LineState>;

LineStates line_states(const Program& program, const Blocks& blocks, const BlockLines& of,
                       const std::vector<bool>& cleanup) {
    const std::vector<Piece>& pieces = blocks.pieces;
    LineStates lines;
    lines.reserve(program.segments.size());
    for (const Piece& piece : pieces)
        if (piece.line != UINT64_MAX)
            lines[piece.line].unoptimised |= piece.unoptimised;
    for (const auto& [block, in] : of.lines)
        for (const std::uint64_t line : in) {
            LineState& state = lines[line];
            const std::int64_t runs = count_of(blocks, pieces[block].block);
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
        const auto source = of.lines.find(of.head[from]);
        const auto target = of.lines.find(to);
        if (source == of.lines.end() || target == of.lines.end())
            return;
        for (const std::uint64_t line : target->second) {
            if (std::find(source->second.begin(), source->second.end(), line) ==
                source->second.end())
                continue;
            LineState& state = lines[line];
            state.entries -= count;
            state.arcs.push_back({static_cast<std::size_t>(of.head[from]), to, count});
            if (owns(source->second, line) && owns(target->second, line)) {
                state.owned_entries -= count;
                state.owned_arcs.push_back({static_cast<std::size_t>(of.head[from]), to, count});
            }
        }
    };
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (!blocks.ends_block[i])
            continue;
        const std::int64_t into = falls_into(blocks, i);
        const Flow& flow = blocks.flows[i];
        if (into >= 0 &&
            ((flow.exit == Exit::falls && !blocks.unwinds[i]) || flow.exit == Exit::branches) &&
            !cleanup_passes_on(program, blocks, cleanup, i, static_cast<std::size_t>(into)))
            arc(i, static_cast<std::size_t>(into), fall_count(blocks, i));
        for (const std::uint64_t target : flow.targets) {
            const std::size_t to = blocks.block_at.at(target);
            if (static_cast<std::int64_t>(to) != into)
                arc(i, to, taken_count(blocks, i));
            break;
        }
    }
    return lines;
}

// A line's count from what the report knows of it. A line is entered at least as often as its
// busiest block runs: where a branch's counts are only bounded, that keeps a line that ran
// from reading less.
std::uint64_t line_count(const LineState& state, bool hits) {
    std::int64_t count = 0;
    if (state.unoptimised && !state.owner) {
        count = hits ? state.busiest : state.runs;
    } else if (state.unoptimised) {
        const std::int64_t entered =
            state.owned_entries + (state.owned_arcs.empty() ? 0 : loops_within(state.owned_arcs));
        count = hits ? state.owned_busiest : std::max(entered, state.owned_busiest);
    } else {
        const std::int64_t entered =
            state.arcs.empty() ? state.entries : state.entries + loops_within(state.arcs);
        count = hits ? state.busiest : std::max(entered, state.busiest);
    }
    return static_cast<std::uint64_t>(std::max<std::int64_t>(count, 0));
}

// Files with trace points are reported, every line of code in them: each file's place in
// `coverage.files`, or -1.
std::vector<std::int64_t> add_files(const Program& program, const std::vector<bool>& file_traced,
                                    Coverage& coverage) {
    std::vector<std::int64_t> slot(program.files.size(), -1);
    for (std::size_t file = 0; file < program.files.size(); ++file) {
        if (file_traced[file]) {
            slot[file] = static_cast<std::int64_t>(coverage.files.size());
            coverage.files.push_back({program.files[file], {}, {}, {}});
        } else if (!program.kit_file[file]) {
            coverage.untraced_files.push_back(program.files[file]);
        }
    }
    return slot;
}

// A function's count: that of its first trace point, or of its first line; gcov puts it on
// the line that declares the function, which gets a record where it has no code of its own.
void add_functions(const Program& program, const std::vector<TracePoint>& points,
                   const LineStates& lines, const std::vector<std::int64_t>& slot,
                   Coverage& coverage) {
    const std::vector<Segment>& segments = program.segments;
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
        std::uint32_t line = segment.line;
        auto declared = std::lower_bound(
            program.declarations.begin(), program.declarations.end(), function.address,
            [](const Declaration& d, std::uint64_t address) { return d.address < address; });
        if (declared != program.declarations.end() && declared->address == function.address &&
            declared->file == segment.file) {
            line = declared->line;
            // Optimised, the declaration owns no instruction: no line record of its own.
            if (declared->unoptimised && !lines.contains(key(segment.file, line)))
                extra.push_back({static_cast<std::size_t>(at), {line, count}});
        }
        coverage.files[at].functions.push_back({function.name, line, count});
    }
    // A declaration line of no code of its own counts the entries of every function declared
    // there: the copies of a header's static inline function, one per unit, add up.
    std::sort(extra.begin(), extra.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second.line < b.second.line;
    });
    for (std::size_t i = 0; i < extra.size();) {
        const std::size_t at = extra[i].first;
        LineCount line = extra[i].second;
        for (++i; i < extra.size() && extra[i].first == at && extra[i].second.line == line.line;
             ++i)
            line.count = add_counts(line.count, extra[i].second.count);
        std::vector<LineCount>& file_lines = coverage.files[at].lines;
        if (std::none_of(file_lines.begin(), file_lines.end(),
                         [&](const LineCount& known) { return known.line == line.line; }))
            file_lines.push_back(line);
    }
}

// The report's blocks as the branches read them: how each leaves, and where tlac's flow
// records say more (a jump table's cases, that every way in is an arc); per block, its last
// piece.
std::vector<BranchBlock> branch_blocks(const Program& program,
                                       const std::vector<FlowRecord>& records, const Blocks& blocks,
                                       std::vector<std::size_t>& last_piece) {
    const std::vector<Piece>& pieces = blocks.pieces;
    std::unordered_map<std::uint64_t, const FlowRecord*> record_at;
    std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> cases_of;
    for (const FlowRecord& record : records) {
        if (record.kind == FLOW_CASE)
            cases_of[record.start + program.bias].push_back(record.target + program.bias);
        else
            record_at.emplace(record.start + program.bias, &record);
    }
    std::unordered_map<std::int64_t, std::uint32_t> id_of; // a trace point -> its block
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (blocks.ends_block[i]) {
            id_of.emplace(pieces[i].block, static_cast<std::uint32_t>(last_piece.size()));
            last_piece.push_back(i);
        }
    const auto block_of = [&](std::uint64_t address) -> std::int64_t {
        const auto piece = blocks.block_at.find(address);
        if (piece == blocks.block_at.end())
            return -1;
        const auto id = id_of.find(pieces[piece->second].block);
        return id == id_of.end() ? -1 : std::int64_t{id->second};
    };
    std::vector<BranchBlock> out;
    out.reserve(last_piece.size());
    for (const std::size_t i : last_piece) {
        const Flow& flow = blocks.flows[i];
        const std::uint64_t start = blocks.points[pieces[i].block].address;
        BranchBlock block;
        block.start = start;
        block.end = pieces[i].end;
        block.count = static_cast<std::uint64_t>(count_of(blocks, pieces[i].block));
        block.unoptimised = pieces[i].unoptimised;
        const auto function = std::lower_bound(
            program.functions.begin(), program.functions.end(), start,
            [](const Function& f, std::uint64_t address) { return f.address < address; });
        block.entry = function != program.functions.end() && function->address == start;
        const auto record = record_at.find(start);
        block.closed_in = record != record_at.end() && (record->second->flags & FLOW_IN_CLOSED);
        if (const std::int64_t into = falls_into(blocks, i); into >= 0)
            block.fall = block_of(pieces[into].start);
        const auto targets = [&](const std::vector<std::uint64_t>& addresses) {
            for (const std::uint64_t address : addresses) {
                const std::int64_t to = block_of(address);
                if (to < 0)
                    return false;
                if (std::find(block.targets.begin(), block.targets.end(), to) ==
                    block.targets.end())
                    block.targets.push_back(static_cast<std::uint32_t>(to));
            }
            return true;
        };
        // Where tlac wrote the block's record, it read how the block ends in the assembly:
        // the bytes may show only the padding after its jump (x86-64's no-ops read backwards
        // are no instruction's).
        if (record != record_at.end()) {
            const FlowRecord& r = *record->second;
            const auto one = [&](std::uint64_t address) {
                return address != 0 && targets({address + program.bias});
            };
            const std::int64_t fall = r.fall ? block_of(r.fall + program.bias) : -1;
            block.fall =
                r.kind == FLOW_FALLS || r.kind == FLOW_BRANCHES || r.kind == FLOW_CALLS ? fall : -1;
            const auto cases = cases_of.find(start);
            if (r.kind == FLOW_FALLS || r.kind == FLOW_CALLS)
                block.leaves = Leaves::falls;
            else if (r.kind == FLOW_JUMPS && one(r.target))
                block.leaves = Leaves::jumps;
            else if (r.kind == FLOW_BRANCHES && one(r.target))
                block.leaves = Leaves::branches;
            else if (r.kind == FLOW_INDIRECT && (r.flags & FLOW_OUT_CLOSED) &&
                     cases != cases_of.end() && targets(cases->second))
                block.leaves = Leaves::table;
        } else {
            switch (flow.exit) {
            case Exit::falls:
                block.leaves = Leaves::falls;
                break;
            case Exit::jumps:
            case Exit::branches:
                // A far form's two readings, or a target in no block: which way is unknown.
                if (flow.targets.size() == 1 && targets(flow.targets))
                    block.leaves = flow.exit == Exit::jumps ? Leaves::jumps : Leaves::branches;
                break;
            case Exit::stops:
                break;
            }
        }
        if (block.leaves == Leaves::other)
            block.targets.clear();
        out.push_back(std::move(block));
    }
    return out;
}

// A counts file's branches, where conservation gives the count of each of their ways. gcov
// gives a block's branches to the line that the block belongs to, the last of the file's
// lines in it at -O0 (a condition written over two lines); not the line of a call whose
// result the block's first code stores (its own block's).
void add_branches(const Program& program, const std::vector<FlowRecord>& records,
                  const Blocks& blocks, const BlockLines& of, const std::vector<std::int64_t>& slot,
                  Coverage& coverage) {
    const std::vector<Piece>& pieces = blocks.pieces;
    std::vector<std::size_t> last_piece;
    const std::vector<BranchBlock> graph = branch_blocks(program, records, blocks, last_piece);
    for (BlockBranch& branch : block_branches(program, graph)) {
        const std::size_t i = last_piece[branch.block];
        std::uint64_t line = pieces[i].line;
        if (line == UINT64_MAX)
            continue;
        if (const std::int64_t head = of.head[i];
            pieces[i].unoptimised && head >= 0 && !of.call_tail[head])
            if (const auto in = of.lines.find(static_cast<std::size_t>(head)); in != of.lines.end())
                for (const std::uint64_t other : in->second)
                    if (other >> 32 == line >> 32 && other > line)
                        line = other;
        if (const std::int64_t at = slot[line >> 32]; at >= 0)
            coverage.files[at].branches.push_back(
                {static_cast<std::uint32_t>(line), std::move(branch.ways)});
    }
}

// The records in the order the writers give them, and the untraced lines named.
void put_in_order(const Program& program, Coverage& coverage) {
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
    const std::vector<FlowRecord> records =
        complete ? read_flow_records(program.path) : std::vector<FlowRecord>();
    const std::optional<std::vector<TracePoint>> derived =
        derived_points(program, records, counted, complete, hits);
    const std::vector<TracePoint>& points = derived ? *derived : counted;
    Coverage coverage;
    const Pieces cut = cut_into_pieces(program, points, complete, coverage);
    const Blocks blocks = read_blocks(program, cut.pieces, points);
    const std::vector<bool> cleanup =
        complete ? cleanup_code(program, blocks) : std::vector<bool>(cut.pieces.size(), false);
    const BlockLines of = lines_of_blocks(program, blocks, cleanup, complete);
    const LineStates lines = line_states(program, blocks, of, cleanup);

    const std::vector<std::int64_t> slot = add_files(program, cut.file_traced, coverage);
    for (const auto& [where, state] : lines)
        if (const std::int64_t at = slot[where >> 32];
            at >= 0 && !lone_brace(program, where >> 32, static_cast<std::uint32_t>(where)))
            coverage.files[at].lines.push_back(
                {static_cast<std::uint32_t>(where), line_count(state, hits)});
    add_functions(program, points, lines, slot, coverage);
    if (complete && !hits)
        add_branches(program, records, blocks, of, slot, coverage);
    for (const auto& [file, line] : program.lone_braces)
        if (const std::int64_t at = slot[file]; at >= 0)
            std::erase_if(coverage.files[at].branches,
                          [line = line](const auto& branch) { return branch.line == line; });
    for (const SegmentBranch& branch : branches) {
        const Segment& segment = program.segments[branch.segment];
        if (slot[segment.file] >= 0)
            coverage.files[slot[segment.file]].branches.push_back(
                {segment.line, {branch.taken, branch.not_taken}});
    }
    put_in_order(program, coverage);
    return coverage;
}

} // namespace tlac::report
