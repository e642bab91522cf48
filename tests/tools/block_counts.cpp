// block_counts: each block's count of a traced program, one line a block in address order,
// "FILE:LINE COUNT" (FILE without its folder), through tlac-report's own readers: the trace
// points' counts of the counts files added up, and, where the program has flow records, the
// counts that they derive for the blocks without a trace point. The plain form and the form
// with flow records of one program then print the same lines, record by record.
// With --check first, for a program whose every block keeps its trace point while its records
// still say which ones the plan derives (tests/report's every_block): each derived block's
// count, derived from the counted ones alone, must be its own trace point's, and every sum of
// the records must hold; where not, status 3 and what differed on standard error.
// Usage: block_counts [--check] PROGRAM COUNTS...
#include "counts_file.hpp"
#include "diagnostics.hpp"
#include "flow_counts.hpp"
#include "program.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    using namespace tlac;
    using namespace tlac::report;
    const bool check = argc > 1 && std::string(argv[1]) == "--check";
    if (check) {
        --argc;
        ++argv;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: block_counts [--check] PROGRAM COUNTS...\n");
        return 2;
    }
    try {
        char here[4096];
        const Program program = read_program(argv[1], getcwd(here, sizeof here) ? here : "/");
        std::map<std::uint64_t, std::uint64_t> sums;
        for (int i = 2; i < argc; ++i) {
            FILE* in = std::fopen(argv[i], "rb");
            if (!in)
                throw Failure(argv[i], "cannot be read");
            CountsReader reader(
                argv[i], [&](char* data, std::size_t n) { return std::fread(data, 1, n, in); }, {},
                std::nullopt);
            CountsBlock block;
            while (reader.next(block))
                reader.records([&](const CountRecord* records, std::size_t n) {
                    for (std::size_t r = 0; r < n; ++r)
                        sums[records[r].address + program.bias] += records[r].count;
                });
            std::fclose(in);
        }
        std::vector<TracePoint> points;
        for (const auto& [address, count] : sums)
            points.push_back({address, count});
        std::vector<FlowRecord> records = read_flow_records(argv[1]);
        if (check) {
            std::map<std::uint64_t, std::uint64_t> own(sums.begin(), sums.end());
            std::vector<TracePoint> counted;
            for (const FlowRecord& record : records)
                if (record.kind != FLOW_CASE && (record.flags & FLOW_COUNTED) &&
                    own.contains(record.start + program.bias))
                    counted.push_back(
                        {record.start + program.bias, own[record.start + program.bias]});
            std::sort(counted.begin(), counted.end(), [](const TracePoint& a, const TracePoint& b) {
                return a.address < b.address;
            });
            const Derived from_plan = derive_counts(program, records, counted);
            std::uint64_t wrong = from_plan.undetermined;
            for (const TracePoint& point : from_plan.points)
                if (own[point.address] != point.count) {
                    ++wrong;
                    std::fprintf(stderr, "block_counts: 0x%llx: derived %llu, ran %llu\n",
                                 static_cast<unsigned long long>(point.address),
                                 static_cast<unsigned long long>(point.count),
                                 static_cast<unsigned long long>(own[point.address]));
                }
            for (FlowRecord& record : records)
                record.flags |= FLOW_COUNTED;
            const std::uint64_t broken = derive_counts(program, records, points).broken;
            if (wrong || broken) {
                std::fprintf(stderr,
                             "block_counts: %s: %llu blocks derived wrong, %llu sums broken\n",
                             argv[1], static_cast<unsigned long long>(wrong),
                             static_cast<unsigned long long>(broken));
                return 3;
            }
            return 0;
        }
        const Derived derived = derive_counts(program, records, points);
        if (derived.undetermined)
            throw Failure(argv[1], std::to_string(derived.undetermined) + " blocks undetermined");
        for (const TracePoint& point : derived.points) {
            const std::int64_t at = find_segment(program.segments, point.address);
            std::string place = "?";
            if (at >= 0) {
                const Segment& segment = program.segments[at];
                const std::string& path = program.files[segment.file];
                place = path.substr(path.rfind('/') + 1) + ":" + std::to_string(segment.line);
            }
            std::printf("%s %llu\n", place.c_str(), static_cast<unsigned long long>(point.count));
        }

    } catch (const Failure& failure) {
        std::fprintf(stderr, "block_counts: %s: %s\n", failure.subject.c_str(),
                     failure.reason.c_str());
        return 2;
    }
    return 0;
}
