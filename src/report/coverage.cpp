#include "coverage.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace tlac::report {

std::uint64_t FileCoverage::lines_run() const {
    return static_cast<std::uint64_t>(std::count_if(
        lines.begin(), lines.end(), [](const LineCount& line) { return line.count > 0; }));
}

namespace {

std::uint64_t add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

struct LineState {
    std::uint64_t own = 0;       // the first trace point of each run of the line's own
    std::uint64_t inherited = 0; // code without one: the trace points before it
    std::int64_t last_inherited = -2;
    bool has_point = false;
};

std::uint64_t key(std::uint32_t file, std::uint32_t line) {
    return std::uint64_t{file} << 32 | line;
}

} // namespace

Coverage build_coverage(const Program& program, const std::vector<TracePoint>& points,
                        bool complete, const std::vector<SegmentBranch>& branches) {
    Coverage coverage;
    const std::vector<Segment>& segments = program.segments;
    std::unordered_map<std::uint64_t, LineState> lines;
    lines.reserve(segments.size());
    std::vector<bool> file_traced(program.files.size(), false);

    // The runs of each line's trace points, to find a run that only jumps into another.
    struct Run {
        std::uint64_t line;
        std::size_t first;
        std::size_t last;
        std::size_t segment;
        bool counted;
    };
    std::vector<Run> runs;
    // The lines met since the count of the trace points last changed. An optimising compiler
    // interleaves the code of several lines in one straight stretch, whose trace points all run
    // equally often: a line's second run there is the same pass, so it does not count again.
    std::unordered_set<std::uint64_t> stretch_lines;
    std::uint64_t stretch_count = 0;

    // One walk over segments and trace points, both in address order.
    std::size_t next = 0;
    std::int64_t last_point = -1; // in this sequence
    std::uint64_t last_point_line = UINT64_MAX;
    std::uint32_t sequence = UINT32_MAX;
    for (const Segment& segment : segments) {
        while (next < points.size() && points[next].address < segment.start) {
            ++coverage.unmatched_points;
            coverage.unmatched_count = add(coverage.unmatched_count, points[next].count);
            ++next;
        }
        if (segment.sequence != sequence) {
            sequence = segment.sequence;
            last_point = -1;
            last_point_line = UINT64_MAX;
            stretch_lines.clear();
        }
        if (segment.epilogue) {
            // Its trace points run, but belong to no line; another line's run ends here.
            for (; next < points.size() && points[next].address < segment.end; ++next)
                last_point = static_cast<std::int64_t>(next);
            last_point_line = UINT64_MAX - 1;
            continue;
        }
        const bool kit = program.kit_file[segment.file];
        const std::uint64_t here = key(segment.file, segment.line);
        LineState* state = kit ? nullptr : &lines[here];
        bool own = false;
        for (; next < points.size() && points[next].address < segment.end; ++next) {
            if (kit) {
                ++coverage.unmatched_points;
                coverage.unmatched_count = add(coverage.unmatched_count, points[next].count);
                continue;
            }
            own = true;
            state->has_point = true;
            file_traced[segment.file] = true;
            if (points[next].count != stretch_count) {
                stretch_lines.clear();
                stretch_count = points[next].count;
            }
            // A new run of this line's trace points: none of another line's came between.
            if (last_point_line != here) {
                const bool counted = stretch_lines.insert(here).second;
                if (counted)
                    state->own = add(state->own, points[next].count);
                runs.push_back({here, next, next,
                                static_cast<std::size_t>(&segment - segments.data()), counted});
            } else {
                runs.back().last = next;
                runs.back().segment = static_cast<std::size_t>(&segment - segments.data());
            }
            last_point_line = here;
            last_point = static_cast<std::int64_t>(next);
        }
        if (state && !own && complete && last_point != state->last_inherited) {
            if (last_point >= 0)
                state->inherited = add(state->inherited, points[last_point].count);
            state->last_inherited = last_point;
        }
    }
    for (; next < points.size(); ++next) {
        ++coverage.unmatched_points;
        coverage.unmatched_count = add(coverage.unmatched_count, points[next].count);
    }

    // A run that ends in a jump to the start of another run of its line (a while loop's
    // header at -O0: a jump down to the test) passes its count on to that run, which counts
    // it again: as gcov counts a line by the times control comes into it, it counts once.
    if (!program.jumps.empty()) {
        std::unordered_map<std::uint64_t, std::uint64_t> run_start; // address -> line
        for (const Run& run : runs)
            run_start.emplace(points[run.first].address, run.line);
        std::size_t jump = 0;
        std::vector<std::size_t> order(runs.size());
        for (std::size_t i = 0; i < runs.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return runs[a].segment < runs[b].segment; });
        for (const std::size_t i : order) {
            const Run& run = runs[i];
            if (!run.counted)
                continue;
            while (jump < program.jumps.size() && program.jumps[jump].first < run.segment)
                ++jump;
            for (std::size_t j = jump;
                 j < program.jumps.size() && program.jumps[j].first == run.segment; ++j) {
                const auto target = run_start.find(program.jumps[j].second);
                if (target != run_start.end() && target->second == run.line &&
                    program.jumps[j].second != points[run.first].address) {
                    LineState& state = lines[run.line];
                    const std::uint64_t passed = points[run.last].count;
                    state.own = state.own > passed ? state.own - passed : 0;
                    break;
                }
            }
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
        coverage.files[at].lines.push_back(
            {static_cast<std::uint32_t>(where), state.has_point ? state.own : state.inherited});
    }

    // A function's count: that of its first trace point, or of its first line.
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
                count = state->second.has_point ? state->second.own : state->second.inherited;
        }
        coverage.files[at].functions.push_back({function.name, segment.line, count});
    }

    for (const SegmentBranch& branch : branches) {
        const Segment& segment = segments[branch.segment];
        if (segment.epilogue || slot[segment.file] < 0)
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
    return coverage;
}

} // namespace tlac::report
