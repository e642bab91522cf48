/*
 * Folds coverage results into one, a part at a time. The first part to name a source path gives
 * that path's entry whole; later parts are merged into the entry by line, function and branch.
 * Paths and lines left out of a part are only collected on the way, since a later part can still
 * trace such a path. finish() settles them, sorts the results and hands over the sum, leaving the
 * object empty.
 */
#include "merge.hpp"

#include "counts_file.hpp"

#include <algorithm>
#include <map>
#include <utility>

namespace tlac::report {

namespace {

// Both sorted by line, one entry a line: the union, counts of a line added.
std::vector<LineCount> add_lines(const std::vector<LineCount>& a, const std::vector<LineCount>& b) {
    std::vector<LineCount> out;
    out.reserve(a.size() + b.size());
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (j == b.size() || (i < a.size() && a[i].line < b[j].line)) {
            out.push_back(a[i++]);
        } else if (i == a.size() || b[j].line < a[i].line) {
            out.push_back(b[j++]);
        } else {
            out.push_back({a[i].line, add_counts(a[i].count, b[j].count)});
            ++i;
            ++j;
        }
    }
    return out;
}

// Both sorted by line, each line's branches in address order: the same line's k-th branches
// add up where they have as many ways (the same code in several modules), the others are kept.
std::vector<BranchCount> add_branches(const std::vector<BranchCount>& a,
                                      const std::vector<BranchCount>& b) {
    std::vector<BranchCount> out;
    out.reserve(a.size() + b.size());
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        const std::uint32_t line =
            j == b.size() || (i < a.size() && a[i].line <= b[j].line) ? a[i].line : b[j].line;
        // Takes this line's branches from both sides before moving on, so that they pair by
        // position. Ways {3, 1} and {2, 0} become {5, 1}.
        while ((i < a.size() && a[i].line == line) || (j < b.size() && b[j].line == line)) {
            const bool in_a = i < a.size() && a[i].line == line;
            const bool in_b = j < b.size() && b[j].line == line;
            if (in_a && in_b && a[i].ways.size() == b[j].ways.size()) {
                BranchCount sum = a[i++];
                for (std::size_t k = 0; k < sum.ways.size(); ++k)
                    sum.ways[k] = add_counts(sum.ways[k], b[j].ways[k]);
                out.push_back(std::move(sum));
                ++j;
            } else if (in_a && in_b) {
                // Two ways against three cannot be added way by way: both branches stay, and both
                // indices advance so that the line's next branches still pair up.
                out.push_back(a[i++]);
                out.push_back(b[j++]);
            } else {
                out.push_back(in_a ? a[i++] : b[j++]);
            }
        }
    }
    return out;
}

} // namespace

void CoverageSum::add(Coverage part) {
    total_.unmatched_points += part.unmatched_points;
    total_.unmatched_count = add_counts(total_.unmatched_count, part.unmatched_count);
    for (std::string& path : part.untraced_files)
        untraced_.insert(std::move(path));
    total_.untraced_lines.insert(total_.untraced_lines.end(), part.untraced_lines.begin(),
                                 part.untraced_lines.end());
    for (FileCoverage& file : part.files) {
        // The map holds an index, not a pointer, because total_.files may move its elements as it
        // grows. The path is copied as the key before the file is moved from.
        const auto [entry, added] = file_at_.try_emplace(file.path, total_.files.size());
        if (added) {
            total_.files.push_back(std::move(file));
            continue;
        }
        FileCoverage& into = total_.files[entry->second];
        merged_.insert(entry->second);
        into.lines = add_lines(into.lines, file.lines);
        // One function of one line: the same code in several modules.
        for (const FunctionCount& function : file.functions) {
            // Name and line must both match: functions of one name on different lines stay
            // separate entries.
            const auto same = std::find_if(
                into.functions.begin(), into.functions.end(), [&](const FunctionCount& f) {
                    return f.name == function.name && f.line == function.line;
                });
            if (same == into.functions.end())
                into.functions.push_back(function);
            else
                same->count = add_counts(same->count, function.count);
        }
        into.branches = add_branches(into.branches, file.branches);
    }
}

// merged_ holds indices into total_.files, so those files are sorted before the move and the sort
// by path. After that sort file_at_ no longer gives valid positions and serves only to tell
// whether a path was traced.
Coverage CoverageSum::finish() {
    // A file from several modules: its functions in an order that does not depend on theirs.
    for (const std::size_t at : merged_)
        std::sort(total_.files[at].functions.begin(), total_.files[at].functions.end(),
                  [](const FunctionCount& a, const FunctionCount& b) {
                      return a.line != b.line ? a.line < b.line : a.name < b.name;
                  });
    Coverage out = std::move(total_);
    std::sort(out.files.begin(), out.files.end(),
              [](const FileCoverage& a, const FileCoverage& b) { return a.path < b.path; });
    for (const std::string& path : untraced_) {
        if (!file_at_.count(path))
            out.untraced_files.push_back(path);
    }
    std::sort(out.untraced_files.begin(), out.untraced_files.end());
    std::sort(out.untraced_lines.begin(), out.untraced_lines.end());
    // std::unique drops only equal neighbours, hence the sort just before.
    out.untraced_lines.erase(std::unique(out.untraced_lines.begin(), out.untraced_lines.end()),
                             out.untraced_lines.end());
    // A moved-from total_ has no specified content; a fresh value lets add() start another sum.
    total_ = {};
    file_at_.clear();
    untraced_.clear();
    merged_.clear();
    return out;
}

} // namespace tlac::report
