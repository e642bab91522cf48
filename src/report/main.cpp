// tlac-report: the coverage of a traced program, from its counts files or step traces, as
// annotated source, an lcov tracefile, Cobertura XML, a readable trace and a summary.
#include "counts_file.hpp"
#include "coverage.hpp"
#include "files.hpp"
#include "options.hpp"
#include "program.hpp"
#include "steps.hpp"
#include "writers.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <unordered_map>

#ifndef TLAC_VERSION
#define TLAC_VERSION "unknown"
#endif

namespace {

using namespace tlac::report;

constexpr int EXIT_USAGE = 1;
constexpr int EXIT_BAD_INPUT = 2;

// Source files read once, for --trace.
class Sources {
  public:
    std::string_view line(const std::string& path, std::uint32_t number) {
        auto [entry, added] = files_.try_emplace(path);
        if (added) {
            std::string reason;
            if (try_read_file(path, entry->second.text, reason))
                entry->second.lines = split_lines(entry->second.text);
        }
        const auto& lines = entry->second.lines;
        return number >= 1 && number <= lines.size() ? lines[number - 1] : std::string_view();
    }

  private:
    struct File {
        std::string text;
        std::vector<std::string_view> lines;
    };
    std::map<std::string, File> files_;
};

// Writes each step as FILE:LINE: text, through a large buffer.
class TraceWriter {
  public:
    TraceWriter(const Program& program, const std::string& working_directory)
        : program_(program), working_directory_(working_directory) {}
    ~TraceWriter() = default;
    void step(std::uint64_t address, std::uint64_t shown_address) {
        auto [entry, added] = segment_of_.try_emplace(address, -1);
        if (added)
            entry->second = find_segment(program_.segments, address);
        if (entry->second < 0) {
            char text[48];
            std::snprintf(text, sizeof text, "??:?: step %#llx\n",
                          static_cast<unsigned long long>(shown_address));
            out_ += text;
        } else {
            const Segment& segment = program_.segments[entry->second];
            out_ += shown(segment.file);
            out_ += ':';
            out_ += std::to_string(segment.line);
            out_ += ": ";
            out_ += sources_.line(program_.files[segment.file], segment.line);
            out_ += '\n';
        }
        if (out_.size() >= (1 << 20))
            flush();
    }
    void flush() {
        write_standard_output(out_);
        out_.clear();
    }

  private:
    const std::string& shown(std::uint32_t file) {
        if (shown_.size() != program_.files.size()) {
            for (const std::string& path : program_.files)
                shown_.push_back(shown_path(path, working_directory_));
        }
        return shown_[file];
    }
    const Program& program_;
    const std::string& working_directory_;
    std::unordered_map<std::uint64_t, std::int64_t> segment_of_;
    std::vector<std::string> shown_;
    Sources sources_;
    std::string out_;
};

// A Thumb address may carry its state in the lowest bit; the line table's never does.
std::uint64_t code_address(const Program& program, std::uint64_t address) {
    return program.machine == 40 ? address & ~std::uint64_t{1} : address;
}

// The first bytes of a data file, enough to tell a counts file from a step trace.
std::string first_bytes(InputStream& in, std::size_t size) {
    std::string start(size, '\0');
    std::size_t used = 0;
    while (used < size) {
        const std::size_t got = in.read(start.data() + used, size - used);
        if (got == 0)
            break;
        used += got;
    }
    start.resize(used);
    return start;
}

// The bias for one step trace of a PIE, worked out from its first block of steps.
std::uint64_t step_bias(const Program& program, const std::uint64_t* steps, std::size_t count,
                        const std::string& name) {
    std::vector<std::uint64_t> sample(steps, steps + std::min<std::size_t>(count, 4096));
    std::sort(sample.begin(), sample.end());
    sample.erase(std::unique(sample.begin(), sample.end()), sample.end());
    const auto in_code = [&](std::uint64_t address) {
        for (const AddressRange& range : program.executable_segments) {
            if (address >= range.start && address < range.end)
                return true;
        }
        return false;
    };
    if (std::all_of(sample.begin(), sample.end(), in_code))
        return 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (const AddressRange& range : program.executable_segments)
        ranges.emplace_back(range.start, range.end);
    const auto is_code = [&](std::uint64_t address) {
        const std::int64_t at = find_segment(program.segments, address + program.bias);
        return at >= 0 && !program.kit_file[program.segments[at].file];
    };
    std::uint64_t bias = 0;
    if (!find_load_bias(sample, ranges, is_code, bias))
        throw Failure(name, "its steps fall into " + program.path +
                                "'s code at no load address: give --load-address");
    return bias;
}

int run(int argc, char** argv) {
    std::string problem;
    const std::optional<Options> parsed = parse_options(argc, argv, problem);
    if (!parsed) {
        write_standard_error("tlac-report: " + problem + "\n" + USAGE +
                             "Try 'tlac-report --help' for more.\n");
        return EXIT_USAGE;
    }
    const Options& options = *parsed;
    if (options.help || options.version) {
        write_standard_output(options.help ? std::string(HELP)
                                           : std::string("tlac-report " TLAC_VERSION "\n"));
        close_standard_output();
        return 0;
    }

    const std::string cwd = working_directory();
    const Program program = read_program(options.program, cwd);
    AddressCounts counts;
    bool complete = false;
    // The conditional branches that end segments: each step after one says which way it went.
    struct BranchGroup {
        std::uint32_t segment;
        std::uint64_t fall_through;
        std::vector<std::uint64_t> targets;
        std::uint64_t taken = 0;
        std::uint64_t not_taken = 0;
    };
    std::vector<BranchGroup> groups;
    std::unordered_map<std::uint32_t, std::int32_t> group_of;
    for (const auto& [segment, target] : program.branches) {
        auto [entry, added] =
            group_of.try_emplace(segment, static_cast<std::int32_t>(groups.size()));
        if (added)
            groups.push_back({segment, program.segments[segment].end, {}});
        groups[entry->second].targets.push_back(target);
    }
    const auto group_at = [&](std::uint64_t address) -> std::int32_t {
        const std::int64_t segment = find_segment(program.segments, address);
        if (segment < 0)
            return -1;
        const auto group = group_of.find(static_cast<std::uint32_t>(segment));
        return group == group_of.end() ? -1 : group->second;
    };
    bool any_steps = false;
    std::vector<DataSummary> data;
    TraceWriter trace(program, cwd);
    const std::vector<std::string> inputs =
        options.data.empty() ? std::vector<std::string>{"-"} : options.data;
    for (const std::string& input : inputs) {
        InputStream in(input);
        std::string start = first_bytes(in, COUNTS_MAGIC.size());
        if (start == COUNTS_MAGIC) {
            std::string bytes = start + read_rest(in);
            const CountsFile file = parse_counts(bytes, in.name());
            check_counts_match(file, in.name(), program.machine, program.build_id, program.path);
            for (const CountRecord& record : file.records) {
                std::uint64_t& slot = counts[code_address(program, record.address) + program.bias];
                slot = slot > UINT64_MAX - record.count ? UINT64_MAX : slot + record.count;
            }
            complete = true;
            data.push_back({in.name(), true, file.records.size(), 0});
            continue;
        }
        std::uint64_t steps = 0;
        std::int32_t previous = -1; // the branch group of the step before
        any_steps = true;
        std::uint64_t bias = options.load_address.value_or(0);
        bool bias_known =
            options.load_address.has_value() || program.kind != ElfKind::position_independent;
        read_steps(in, std::move(start), [&](const std::uint64_t* addresses, std::size_t n) {
            if (!bias_known) {
                bias = step_bias(program, addresses, n, in.name());
                bias_known = true;
            }
            const std::uint64_t shift = program.bias - bias;
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint64_t address = code_address(program, addresses[i]) + shift;
                AddressCounts::Slot& slot = counts.slot(address);
                ++slot.count;
                if (slot.tag == -2)
                    slot.tag = group_at(address);
                if (previous >= 0) {
                    BranchGroup& group = groups[previous];
                    if (address == group.fall_through)
                        ++group.not_taken;
                    else if (std::find(group.targets.begin(), group.targets.end(), address) !=
                             group.targets.end())
                        ++group.taken;
                }
                previous = slot.tag;
                if (options.trace)
                    trace.step(address, addresses[i]);
            }
            steps += n;
        });
        data.push_back({in.name(), false, steps, bias});
    }

    if (options.trace) {
        trace.flush(); // then an empty line, then the summary
        write_standard_output("\n");
    }

    std::vector<TracePoint> points;
    points.reserve(counts.size());
    counts.for_each([&](std::uint64_t address, std::uint64_t count) {
        points.push_back({address, count});
    });
    std::sort(points.begin(), points.end(),
              [](const TracePoint& a, const TracePoint& b) { return a.address < b.address; });
    std::vector<SegmentBranch> branches;
    if (any_steps) {
        for (const BranchGroup& group : groups)
            branches.push_back({group.segment, group.taken, group.not_taken});
    }
    const Coverage coverage = build_coverage(program, points, complete, branches);

    PendingOutputs outputs;
    std::vector<std::string> unreadable;
    if (options.annotate_folder) {
        outputs.make_folder(*options.annotate_folder);
        const std::vector<std::string> names = annotate_names(coverage.files);
        for (std::size_t i = 0; i < coverage.files.size(); ++i) {
            std::string source, reason;
            if (!try_read_file(coverage.files[i].path, source, reason)) {
                unreadable.push_back(coverage.files[i].path + ": " + reason);
                continue;
            }
            outputs.add(*options.annotate_folder + "/" + names[i],
                        annotate(coverage.files[i], source));
        }
    }
    if (options.lcov_file)
        outputs.add(*options.lcov_file, lcov(coverage, options.test_name));
    if (options.cobertura_file)
        outputs.add(*options.cobertura_file,
                    cobertura(coverage, report_time(), "tlac-report " TLAC_VERSION));
    outputs.commit();

    for (const std::string& file : unreadable)
        write_standard_error("tlac-report: " + file + ": no annotated copy written\n");
    write_standard_output(summary(coverage, data, cwd));
    close_standard_output();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const Failure& failure) {
        write_standard_error("tlac-report: " + failure.subject + ": " + failure.reason + "\n");
    } catch (const std::bad_alloc&) {
        write_standard_error("tlac-report: out of memory\n");
    } catch (const std::exception& error) {
        write_standard_error(std::string("tlac-report: ") + error.what() + "\n");
    }
    return EXIT_BAD_INPUT;
}
