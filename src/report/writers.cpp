/*
 * Turns a finished coverage model into report text: gcov-style annotated sources, an lcov
 * tracefile, Cobertura XML and a plain summary. Nothing here reads or writes files, and no state
 * outlives a call, so the functions can be called in any order. Each one appends to a local string
 * as it walks the model, with small helpers for numbers, ratios, XML escaping and folder names.
 * Source lines and XML line entries are matched to counts by cursors that only move forward, so
 * those records must be in ascending line order.
 */
#include "writers.hpp"

#include "paths.hpp"

#include <algorithm>
#include <cstdio>
#include <map>

namespace tlac::report {

namespace {

std::string number(std::uint64_t value) {
    return std::to_string(value);
}

// A zero whole gives 0 instead of dividing by zero. The format keeps four significant digits, so 2
// of 3 becomes 0.6667 and 3 of 3 becomes plain 1.
std::string rate(std::uint64_t part, std::uint64_t whole) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", whole ? static_cast<double>(part) / whole : 0.0);
    return text;
}

// Both kinds of quote are replaced as well as the markup characters, so the result fits inside an
// attribute value and as element text.
std::string xml_escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        // The cast to unsigned char matters where char is signed: without it the bytes of a UTF-8
        // character would be negative, count as less than 32 and turn into question marks.
        default:
            // XML 1.0 allows no other control character.
            if (static_cast<unsigned char>(c) < 32 && c != '\t' && c != '\n' && c != '\r')
                out += '?';
            else
                out += c;
        }
    }
    return out;
}

// Gives the path without its last component and without the slash: "/a/b.c" gives "/a", while
// "/b.c" and "b.c" both give an empty string. Cobertura's search for a common root relies on
// repeated calls ending at that empty string.
std::string folder_name(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace

// Walks the source and the line records in step. Records past the end of the source are not shown,
// and source lines past the last record get "-".
std::string annotate(const FileCoverage& file, std::string_view source) {
    std::string out = "        -:    0:Source:" + file.path + "\n";
    const std::vector<std::string_view> lines = split_lines(source);
    auto code = file.lines.begin();
    char field[32];
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Source lines count from 1. Inside this loop the name hides the number() helper.
        const auto number = static_cast<std::uint32_t>(i + 1);
        while (code != file.lines.end() && code->line < number)
            ++code;
        // Three cases are kept apart: "-" for a line with no record, "#####" for a recorded line
        // that never ran, and the count itself otherwise.
        const char* count = "-";
        if (code != file.lines.end() && code->line == number) {
            std::snprintf(field, sizeof field, "%llu",
                          static_cast<unsigned long long>(code->count));
            count = code->count ? field : "#####";
        }
        // The widths are minimums, so a long count widens the column instead of being cut. The
        // longest, 20 digits of count and 10 of line number, still fits the buffer; the source
        // text is appended separately because its length has no limit.
        char head[64];
        std::snprintf(head, sizeof head, "%9s:%5u:", count, number);
        out += head;
        out += lines[i];
        out += '\n';
    }
    return out;
}

// Takes two passes, since a base name is known to be shared only after all files are counted. The
// result is parallel to the input: name i belongs to file i. With /a/x.c and /b/x.c the names are
// #a#x.c.gcov and #b#x.c.gcov, while a lone /a/y.c gives y.c.gcov.
std::vector<std::string> annotate_names(const std::vector<FileCoverage>& files) {
    std::map<std::string, int> uses;
    for (const FileCoverage& file : files)
        ++uses[base_name(file.path)];
    std::vector<std::string> names;
    for (const FileCoverage& file : files) {
        std::string name = base_name(file.path);
        if (uses[name] > 1) {
            name = file.path;
            std::replace(name.begin(), name.end(), '/', '#');
        }
        names.push_back(name + ".gcov");
    }
    return names;
}

// Writes one record per file, from TN to end_of_record. The test name is repeated in each, and
// names and paths go in unescaped.
std::string lcov(const Coverage& coverage, std::string_view test_name) {
    std::string out;
    for (const FileCoverage& file : coverage.files) {
        out += "TN:";
        out += test_name;
        out += "\nSF:" + file.path + "\n";
        // genhtml wants one FN per name; aliases at one address are kept, a name seen twice
        // in one file (a local label reused) only once.
        std::map<std::string, const FunctionCount*> unique;
        for (const FunctionCount& function : file.functions)
            unique.emplace(function.name, &function);
        // The map has ordered the functions by name; they are sorted again by line, with the name
        // settling ties, so that aliases on one line come out in a fixed order.
        std::vector<const FunctionCount*> functions;
        for (const auto& entry : unique)
            functions.push_back(entry.second);
        std::sort(functions.begin(), functions.end(), [](auto* a, auto* b) {
            return a->line != b->line ? a->line < b->line : a->name < b->name;
        });
        for (const FunctionCount* function : functions)
            out += "FN:" + number(function->line) + "," + function->name + "\n";
        // Hits are counted over the deduplicated list, so FNH can never exceed FNF. When a name is
        // repeated, the first entry's count is the one used, as emplace does not overwrite.
        std::uint64_t hit = 0;
        for (const FunctionCount* function : functions) {
            out += "FNDA:" + number(function->count) + "," + function->name + "\n";
            hit += function->count > 0;
        }
        out += "FNF:" + number(functions.size()) + "\nFNH:" + number(hit) + "\n";
        // Each branch's ways (a conditional one: 0 taken, 1 not taken); "-" where it never ran.
        std::uint64_t found = 0, branches_hit = 0;
        for (std::size_t i = 0; i < file.branches.size(); ++i) {
            const BranchCount& branch = file.branches[i];
            std::size_t block = 0;
            for (std::size_t j = i; j > 0 && file.branches[j - 1].line == branch.line; --j)
                ++block;
            // Serves twice: it is added to the BRH total, and zero makes each way of this branch
            // print "-" in place of a count.
            const std::uint64_t taken = branch.ways_taken();
            const std::string head = "BRDA:" + number(branch.line) + "," + number(block) + ",";
            for (std::size_t way = 0; way < branch.ways.size(); ++way)
                out += head + number(way) + "," + (taken ? number(branch.ways[way]) : "-") + "\n";
            found += branch.ways.size();
            branches_hit += taken;
        }
        // A file without branch outcomes gets no BRF and BRH lines at all, unlike the function and
        // line totals, which are written even when zero.
        if (found)
            out += "BRF:" + number(found) + "\nBRH:" + number(branches_hit) + "\n";
        for (const LineCount& line : file.lines)
            out += "DA:" + number(line.line) + "," + number(line.count) + "\n";
        out += "LF:" + number(file.lines.size()) + "\nLH:" + number(file.lines_run()) + "\n";
        out += "end_of_record\n";
    }
    return out;
}

// Works in two passes: the first finds the root and the totals, which the opening element needs as
// attributes, and the second writes packages, classes and lines.
std::string cobertura(const Coverage& coverage, std::int64_t time, std::string_view version) {
    // Files named relative to the folder that holds them all.
    std::string root = coverage.files.empty() ? "/" : folder_name(coverage.files[0].path);
    for (const FileCoverage& file : coverage.files) {
        // Shortens the root until this file lies under it. With /a/b/x.c and /a/c/y.c it goes from
        // /a/b to /a. The slash in the comparison keeps /a/b from matching /a/bc/z.c, and an empty
        // root ends the loop.
        while (!root.empty() && file.path.compare(0, root.size() + 1, root + "/") != 0)
            root = folder_name(root);
    }
    std::uint64_t valid = 0, covered = 0, outcomes = 0, seen = 0;
    // Holds pointers into coverage.files, grouped by package; the map gives packages in name
    // order, and files keep their model order within each.
    std::map<std::string, std::vector<const FileCoverage*>> packages;
    for (const FileCoverage& file : coverage.files) {
        valid += file.lines.size();
        covered += file.lines_run();
        for (const BranchCount& branch : file.branches) {
            outcomes += branch.ways.size();
            seen += branch.ways_taken();
        }
        // The extra 1 drops the slash after the root. With root /a, the file /a/lib/io/x.c becomes
        // lib/io/x.c and its package lib.io; a file directly in the root has an empty package
        // name.
        const std::string relative = file.path.substr(root.size() + 1);
        std::string package = folder_name(relative);
        std::replace(package.begin(), package.end(), '/', '.');
        packages[package].push_back(&file);
    }
    std::string out = "<?xml version=\"1.0\" ?>\n"
                      "<!DOCTYPE coverage SYSTEM "
                      "\"http://cobertura.sourceforge.net/xml/coverage-04.dtd\">\n";
    out += "<coverage line-rate=\"" + rate(covered, valid) + "\" branch-rate=\"" +
           rate(seen, outcomes) + "\" lines-covered=\"" + number(covered) + "\" lines-valid=\"" +
           number(valid) + "\" branches-covered=\"" + number(seen) + "\" branches-valid=\"" +
           number(outcomes) + "\" complexity=\"0\" " + "version=\"" + xml_escaped(version) +
           "\" timestamp=\"" + std::to_string(time) + "\">\n";
    // An empty root means that the files share nothing below the top folder, so it is written as a
    // slash.
    out += "  <sources>\n    <source>" + xml_escaped(root.empty() ? "/" : root) +
           "</source>\n  </sources>\n  <packages>\n";
    for (const auto& [name, files] : packages) {
        std::uint64_t package_valid = 0, package_covered = 0;
        for (const FileCoverage* file : files) {
            package_valid += file->lines.size();
            package_covered += file->lines_run();
        }
        out += "    <package name=\"" + xml_escaped(name) + "\" line-rate=\"" +
               rate(package_covered, package_valid) +
               "\" branch-rate=\"0\" complexity=\"0\">\n      <classes>\n";
        for (const FileCoverage* file : files) {
            const std::string relative = file->path.substr(root.size() + 1);
            out += "        <class name=\"" + xml_escaped(base_name(relative)) + "\" filename=\"" +
                   xml_escaped(relative) + "\" line-rate=\"" +
                   rate(file->lines_run(), file->lines.size()) +
                   "\" branch-rate=\"0\" complexity=\"0\">\n          <methods>\n";
            // Each method holds a single line entry, the function's own line with its call count,
            // and its line rate is 1 or 0 by whether it ran.
            for (const FunctionCount& function : file->functions) {
                out += "            <method name=\"" + xml_escaped(function.name) +
                       "\" signature=\"\" line-rate=\"" + (function.count ? "1" : "0") +
                       "\" branch-rate=\"0\" complexity=\"0\">\n              <lines>\n"
                       "                <line number=\"" +
                       number(function.line) + "\" hits=\"" + number(function.count) +
                       "\" branch=\"false\"/>\n              </lines>\n            </method>\n";
            }
            out += "          </methods>\n          <lines>\n";
            // Set once per file and carried over from line to line, so all branches are passed in
            // a single sweep.
            auto branch = file->branches.begin();
            for (const LineCount& line : file->lines) {
                // These hide the report-wide totals of the same names and cover one line only.
                std::uint64_t outcomes = 0, seen = 0;
                // Passes over branches on lines that have no line record. They get no entry here
                // but are still part of the totals in the opening element.
                while (branch != file->branches.end() && branch->line < line.line)
                    ++branch;
                for (; branch != file->branches.end() && branch->line == line.line; ++branch) {
                    outcomes += branch->ways.size();
                    seen += branch->ways_taken();
                }
                out += "            <line number=\"" + number(line.line) + "\" hits=\"" +
                       number(line.count);
                // Leaving here also keeps the percentage below from dividing by zero.
                if (!outcomes) {
                    out += "\" branch=\"false\"/>\n";
                    continue;
                }
                // Integer division rounds down, so 2 of 3 outcomes give 66%, and 100% appears only
                // when all were seen.
                const std::string percent = number(100 * seen / outcomes) + "%";
                out += "\" branch=\"true\" condition-coverage=\"" + percent + " (" + number(seen) +
                       "/" + number(outcomes) +
                       ")\">\n              <conditions>\n"
                       "                <condition number=\"0\" type=\"jump\" coverage=\"" +
                       percent + "\"/>\n              </conditions>\n            </line>\n";
            }
            out += "          </lines>\n        </class>\n";
        }
        out += "      </classes>\n    </package>\n";
    }
    out += "  </packages>\n</coverage>\n";
    return out;
}

std::string shown_path(const std::string& path, const std::string& working_directory) {
    // The trailing slash makes the match end at a folder boundary: /work does not claim
    // /workshop/a.c. The top folder already ends in one and must not get a second.
    const std::string prefix = working_directory == "/" ? "/" : working_directory + "/";
    // The path must be longer than the prefix, so the result is never empty.
    if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0)
        return path.substr(prefix.size());
    return path;
}

std::string summary(const Coverage& coverage, const std::vector<DataSummary>& data,
                    const std::string& working_directory) {
    std::string out;
    char line[96];
    const auto row = [&](std::uint64_t lines, std::uint64_t run, const std::string& name) {
        // Stays "-" when there are no lines, which also avoids a division by zero. The 100.0 makes
        // the arithmetic floating point, so 2 of 3 shows as 66.7%.
        char percent[16] = "-";
        if (lines)
            std::snprintf(percent, sizeof percent, "%.1f%%", 100.0 * run / lines);
        std::snprintf(line, sizeof line, "%9llu %9llu %7s  ",
                      static_cast<unsigned long long>(lines), static_cast<unsigned long long>(run),
                      percent);
        out += line;
        // Appended outside the fixed buffer so that a long path is not cut.
        out += name;
        out += '\n';
    };
    out += "    lines       run   cover  file\n";
    std::uint64_t total_lines = 0, total_run = 0;
    for (const FileCoverage& file : coverage.files) {
        row(file.lines.size(), file.lines_run(), shown_path(file.path, working_directory));
        total_lines += file.lines.size();
        total_run += file.lines_run();
    }
    // Computed from the summed lines, not by averaging the rows: 10 of 10 and 0 of 90 give 10.0%.
    row(total_lines, total_run, "total");
    for (const DataSummary& file : data) {
        out += "data: " + file.name + ": ";
        // The order of the tests matters: a folder is recognised first, whatever its counts flag
        // says. A counts file then names its blocks unless there is exactly one, and what remains
        // is a step trace.
        if (file.files > 0) {
            out += number(file.files) + " counts files, " + number(file.blocks) + " blocks, " +
                   number(file.items) + " trace points (folder)\n";
        } else if (file.counts && file.blocks != 1) {
            out += number(file.items) + " trace points in " + number(file.blocks) +
                   " blocks (counts file)\n";
        } else if (file.counts) {
            out += number(file.items) + " trace points (counts file)\n";
        } else {
            // Printed in hexadecimal with a 0x prefix, and used only when the bias is not zero.
            char bias[32];
            std::snprintf(bias, sizeof bias, "%#llx",
                          static_cast<unsigned long long>(file.load_bias));
            out += number(file.items) + " steps (step trace";
            out += file.load_bias ? std::string(", load bias ") + bias + ")\n" : ")\n";
        }
    }
    if (data.empty())
        out += "data: none\n";
    out += "no line: " + number(coverage.unmatched_points) + " addresses, " +
           number(coverage.unmatched_count) + " counts or steps\n";
    for (const std::string& file : coverage.untraced_files)
        out += "left out, no trace point: " + shown_path(file, working_directory) +
               ": its lines are in no record and no percentage\n";
    // Code that tlac kept untraced, where a trace point would have changed what it computes.
    for (std::size_t i = 0; i < coverage.untraced_lines.size();) {
        // Merges a run of neighbouring entries with the same path into one message: a.c, a.c, b.c
        // give 2 lines of a.c and 1 line of b.c. Entries of one file that are not adjacent would
        // give separate messages.
        const std::string& path = coverage.untraced_lines[i].first;
        std::size_t end = i;
        while (end < coverage.untraced_lines.size() && coverage.untraced_lines[end].first == path)
            ++end;
        out += "left out, untraced code (tlac --guard, tlac: off): " + number(end - i) +
               (end - i == 1 ? " line of " : " lines of ") + shown_path(path, working_directory) +
               "\n";
        // The run includes at least the entry it started from, so the loop always moves on.
        i = end;
    }
    return out;
}

} // namespace tlac::report
