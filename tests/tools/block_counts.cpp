// block_counts: each block's count of a traced program, one line a block in address order,
// "FILE:LINE COUNT" (FILE without its folder), through tlac-report's own readers: the trace
// points' counts of the counts files added up, and, where the program has flow records, the
// counts that they derive for the blocks without a trace point. The plain form and the form
// with flow records of one program then print the same lines, record by record.
// Usage: block_counts PROGRAM COUNTS...
#include "counts_file.hpp"
#include "diagnostics.hpp"
#include "flow_counts.hpp"
#include "program.hpp"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    using namespace tlac;
    using namespace tlac::report;
    if (argc < 3) {
        std::fprintf(stderr, "usage: block_counts PROGRAM COUNTS...\n");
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
        const Derived derived = derive_counts(program, read_flow_records(argv[1]), points);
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
