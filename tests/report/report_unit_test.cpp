// tlac-report's parts: the line-count rule on small line tables, the counts file's checks,
// step lines, the load bias of a PIE and the jumps decoded on each architecture.
#include "counts_file.hpp"
#include "coverage.hpp"
#include "input_file.hpp"
#include "merge.hpp"
#include "output_set.hpp"
#include "program.hpp"
#include "step_counts.hpp"
#include "step_trace.hpp"
#include "writers.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <tuple>
#include <unistd.h>

namespace tlac::report {
namespace {

// A program of one file whose line table is `lines`: each entry a segment [start, end).
Program program_of(std::vector<Segment> segments) {
    // Only file index 0 exists here. A test whose segments name index 1 must push to both `files`
    // and `kit_file`, which run in parallel, before it calls build_coverage.
    Program program;
    program.files = {"/src/prog.s"};
    program.kit_file = {false};
    program.segments = std::move(segments);
    return program;
}

// Flattens the first file's lines to (line, count) pairs that compare with a Counts literal. at(0)
// throws when no file was covered, and further files go unseen, so tests that have them check
// `files` separately.
std::vector<std::pair<std::uint32_t, std::uint64_t>> counts_of(const Coverage& coverage) {
    std::vector<std::pair<std::uint32_t, std::uint64_t>> out;
    for (const LineCount& line : coverage.files.at(0).lines)
        out.emplace_back(line.line, line.count);
    return out;
}

using Counts = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

// x86-64 code of `size` bytes of nop, with a two-byte jump or branch (opcode, rel8) ending at
// each given address.
std::string code_with(std::size_t size,
                      std::vector<std::tuple<std::uint64_t, int, std::uint64_t>> exits) {
    std::string bytes(size, '\x90');
    for (const auto& [end, opcode, target] : exits) {
        bytes[end - 2] = static_cast<char>(opcode);
        bytes[end - 1] = static_cast<char>(static_cast<std::int64_t>(target - end));
    }
    return bytes;
}
constexpr int jmp = 0xeb, jl = 0x7c, jg = 0x7f;

TEST(LineCount, CodeInTheBlockOfTheLineBeforeIsAnEntry) {
    // if_break.c at -O0: line 6's test sits in line 5's block (run 100 times) and branches
    // away to 0x30, never taken; line 4 then runs from its own trace point.
    Program program = program_of(
        {{0x0, 0x8, 0, 5, 0}, {0x8, 0x10, 0, 6, 0}, {0x10, 0x18, 0, 4, 0}, {0x30, 0x38, 0, 8, 0}});
    program.machine = 62;
    program.code = {{0x0, code_with(0x40, {{0x10, jg, 0x30}})}};
    const Coverage coverage = build_coverage(program, {{0x0, 100}, {0x10, 100}, {0x30, 1}}, true);
    EXPECT_EQ(counts_of(coverage), (Counts{{4, 100}, {5, 100}, {6, 100}, {8, 1}}));
    // A step trace does not list every trace point: code without a step of its own is left
    // at 0 rather than guessed.
    EXPECT_EQ(counts_of(build_coverage(program, {{0x0, 100}, {0x10, 100}, {0x30, 1}}, false)),
              (Counts{{4, 100}, {5, 100}, {6, 0}, {8, 1}}));
}

TEST(LineCount, AJumpFromTheLineToItselfIsNoEntry) {
    // backedge.c at -O0: line 7's test at 0x0 and its `jmp` back to it at 0x30, which lines 8
    // (0x10, by a jump) and 10 (0x20, falling) lead to: gcov counts 1 + 1429 + 7143.
    Program program = program_of({{0x0, 0x10, 0, 7, 0},
                                  {0x10, 0x20, 0, 8, 0},
                                  {0x20, 0x30, 0, 10, 0},
                                  {0x30, 0x38, 0, 7, 0}});
    program.machine = 62;
    program.code = {{0x0, code_with(0x40, {{0x20, jmp, 0x30}, {0x38, jmp, 0x0}})}};
    const std::vector<TracePoint> points = {{0x0, 8573}, {0x10, 1429}, {0x20, 7143}, {0x30, 8572}};
    EXPECT_EQ(counts_of(build_coverage(program, points, true)),
              (Counts{{7, 8573}, {8, 1429}, {10, 7143}}));
}

TEST(LineCount, ALoopOnOneLineCountsEachTurn) {
    // for (i = 0; i < 10; i++) t += f(i); at -O0: the start jumps to the test (0x20), which
    // branches back to the body (0x10) 10 times and falls into line 34 once: gcov counts 11.
    Program program = program_of({{0x0, 0x30, 0, 33, 0}, {0x30, 0x38, 0, 34, 0}});
    program.machine = 62;
    program.code = {{0x0, code_with(0x40, {{0x10, jmp, 0x20}, {0x30, jl, 0x10}})}};
    const std::vector<TracePoint> points = {{0x0, 1}, {0x10, 10}, {0x20, 11}, {0x30, 1}};
    EXPECT_EQ(counts_of(build_coverage(program, points, true)), (Counts{{33, 11}, {34, 1}}));
}

TEST(LineCount, MergedCountsGiveTheSumOfTheReports) {
    // Every rule above in one program, its counts of two runs apart and added.
    Program program = program_of({{0x0, 0x8, 0, 5, 0},
                                  {0x8, 0x10, 0, 6, 0},
                                  {0x10, 0x30, 0, 33, 0},
                                  {0x30, 0x38, 0, 7, 0},
                                  {0x38, 0x40, 0, 8, 0}});
    program.machine = 62;
    program.code = {
        {0x0, code_with(0x40, {{0x10, jg, 0x38}, {0x18, jmp, 0x28}, {0x30, jl, 0x18}})}};
    const std::vector<std::uint64_t> at = {0x0, 0x10, 0x18, 0x28, 0x30, 0x38};
    const std::vector<std::vector<std::uint64_t>> runs = {{7, 5, 5, 14, 5, 2}, {3, 3, 3, 9, 3, 0}};
    std::vector<TracePoint> merged;
    Counts sum;
    for (std::size_t i = 0; i < at.size(); ++i)
        merged.push_back({at[i], runs[0][i] + runs[1][i]});
    for (const auto& run : runs) {
        std::vector<TracePoint> points;
        for (std::size_t i = 0; i < at.size(); ++i)
            points.push_back({at[i], run[i]});
        const Counts single = counts_of(build_coverage(program, points, true));
        if (sum.empty())
            sum = single;
        else
            for (std::size_t i = 0; i < sum.size(); ++i)
                sum[i].second += single.at(i).second;
    }
    EXPECT_EQ(counts_of(build_coverage(program, merged, true)), sum);
}

TEST(LineCount, HitsSayRanInHowManyRuns) {
    // The one-line loop above, from hit files: each trace point 0 or 1 per run. The loop line
    // ran in both runs of two, never "4"; line 34 in one.
    Program program = program_of({{0x0, 0x30, 0, 33, 0}, {0x30, 0x38, 0, 34, 0}});
    program.machine = 62;
    program.code = {{0x0, code_with(0x40, {{0x10, jmp, 0x20}, {0x30, jl, 0x10}})}};
    const std::vector<TracePoint> merged = {{0x0, 2}, {0x10, 2}, {0x20, 2}, {0x30, 1}};
    EXPECT_EQ(counts_of(build_coverage(program, merged, true, {}, true)),
              (Counts{{33, 2}, {34, 1}}));
    // The same counts taken as the count form's: the loop's arcs, entries and turns.
    EXPECT_EQ(counts_of(build_coverage(program, merged, true)), (Counts{{33, 3}, {34, 1}}));
}

// Unoptimised, the declaration line gets the entries as gcov gives them; optimised it owns no
// instruction, so it has no line record, but the function is still named there.
TEST(LineCount, AFunctionsEntriesGoOnTheLineThatDeclaresIt) {
    for (const bool unoptimised : {true, false}) {
        Program program = program_of({{0x0, 0x8, 0, 3, 0}, {0x8, 0x10, 0, 4, 0}});
        program.functions = {{0x0, 0x10, "f"}};
        program.declarations = {{0x0, 0, 2, unoptimised}};
        const Coverage coverage = build_coverage(program, {{0x0, 6}}, true);
        EXPECT_EQ(counts_of(coverage),
                  unoptimised ? (Counts{{2, 6}, {3, 6}, {4, 6}}) : (Counts{{3, 6}, {4, 6}}));
        ASSERT_EQ(coverage.files.at(0).functions.size(), 1u);
        EXPECT_EQ(coverage.files.at(0).functions[0].line, 2u);
        EXPECT_EQ(coverage.files.at(0).functions[0].count, 6u);
    }
}

TEST(LineCount, KitFilesAndStrayPoints) {
    Program program = program_of(
        {{0x0, 0x4, 0, 1, 0}, {0x4, 0x8, 0, 2, 0}, {0x8, 0xc, 1, 9, 0}, {0x10, 0x14, 0, 3, 0}});
    program.files.push_back("/usr/share/tlac/trace/x86_64/step.s");
    program.kit_file.push_back(true);
    const Coverage coverage =
        build_coverage(program, {{0x0, 4}, {0x4, 4}, {0x8, 1}, {0x10, 2}, {0x40, 3}}, true);
    EXPECT_EQ(counts_of(coverage), (Counts{{1, 4}, {2, 4}, {3, 2}}));
    EXPECT_EQ(coverage.files.size(), 1u);
    // The kit's trace point and the one past all code match no line.
    EXPECT_EQ(coverage.unmatched_points, 2u);
    EXPECT_EQ(coverage.unmatched_count, 4u);
}

TEST(LineCount, FilesWithoutTracePointsAreLeftOut) {
    Program program = program_of({{0x0, 0x4, 0, 1, 0}, {0x4, 0x8, 1, 1, 0}});
    program.files.push_back("/src/untraced.c");
    program.kit_file.push_back(false);
    const Coverage coverage = build_coverage(program, {{0x0, 1}}, true);
    ASSERT_EQ(coverage.files.size(), 1u);
    // The second file's code directly follows the point at 0x0 in the same sequence, yet an
    // inherited count is not enough to bring a file into the report: it needs a trace point of its
    // own.
    EXPECT_EQ(coverage.untraced_files, std::vector<std::string>{"/src/untraced.c"});
}

// Builds a well-formed counts file in memory, for tests to read back or damage byte by byte. The
// machine is 183 and the bias 0x1000; record i has address 0x400000 + 4 * i and count i, except
// that the first holds the largest 64-bit value, to show that nothing is narrowed on the way.
// `extra` zero bytes go after the last record.
std::string counts_bytes(std::string_view id, std::uint64_t records, std::size_t extra = 0) {
    std::string out = "TLACCNT1";
    // With the 3-byte id used below this is 40: the id sits in bytes 32 to 34 and zero padding in
    // 35 to 39.
    const std::size_t header = (32 + id.size() + 7) / 8 * 8;
    const auto put = [&](std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i)
            out += static_cast<char>(value >> (8 * i) & 0xff);
    };
    put(header, 4);
    put(183, 2);
    put(id.size(), 2);
    put(records, 8);
    put(0x1000, 8);
    out += id;
    out.resize(header, '\0');
    for (std::uint64_t i = 0; i < records; ++i) {
        put(0x400000 + 4 * i, 8);
        put(i == 0 ? UINT64_MAX : i, 8);
    }
    out.resize(out.size() + extra, '\0');
    return out;
}

// A TLACCNT2 block of `records` run-time addresses from 0x401000, bias 0x1000.
std::string block_2(std::string_view id, std::string_view path, std::uint64_t records,
                    unsigned flags = COUNTS_RUNTIME_ADDRESSES) {
    std::string out = "TLACCNT2";
    const std::size_t header = (40 + id.size() + path.size() + 7) / 8 * 8;
    const auto put = [&](std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i)
            out += static_cast<char>(value >> (8 * i) & 0xff);
    };
    put(header, 4);
    put(62, 2);
    put(id.size(), 2);
    put(records, 8);
    put(0x1000, 8);
    put(path.size(), 2);
    put(flags, 2);
    put(0, 4);
    out += id;
    out += path;
    out.resize(header, '\0');
    for (std::uint64_t i = 0; i < records; ++i) {
        put(0x401000 + 4 * i, 8);
        put(i + 1, 8);
    }
    return out;
}

TEST(CountsFile, ReadsEveryField) {
    const std::vector<CountsFile> blocks = parse_counts(counts_bytes("\x01\x02\x03", 2), "c");
    ASSERT_EQ(blocks.size(), 1u);
    const CountsFile& file = blocks[0];
    EXPECT_EQ(file.version, 1u);
    EXPECT_EQ(file.machine, 183u);
    EXPECT_EQ(hex(file.build_id), "010203");
    EXPECT_EQ(file.load_bias, 0x1000u);
    ASSERT_EQ(file.records_read.size(), 2u);
    EXPECT_EQ(file.records_read[0].count, UINT64_MAX);
    EXPECT_EQ(file.records_read[1].address, 0x400004u); // a TLACCNT1 block's are link-time
    EXPECT_NO_THROW(check_counts_match(file, "c", 183, "\x01\x02\x03", "p"));
    EXPECT_THROW(check_counts_match(file, "c", 183, "\x01\x02\x04", "p"), Failure);
    EXPECT_THROW(check_counts_match(file, "c", 62, "\x01\x02\x03", "p"), Failure);
}

TEST(CountsFile, ReadsASequenceOfBothKindsOfBlock) {
    const std::string bytes = counts_bytes("\x01\x02\x03", 2) +
                              block_2("\xaa\xbb", "/usr/lib/libz.so.1", 3) +
                              block_2("", "/bin/p", 1, 0);
    const std::vector<CountsFile> blocks = parse_counts(bytes, "c");
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[1].version, 2u);
    EXPECT_EQ(blocks[1].offset, counts_bytes("\x01\x02\x03", 2).size());
    EXPECT_EQ(blocks[1].path, "/usr/lib/libz.so.1");
    EXPECT_EQ(hex(blocks[1].build_id), "aabb");
    EXPECT_EQ(blocks[1].header_size, 64u);
    ASSERT_EQ(blocks[1].records_read.size(), 3u);
    // Run-time addresses: the bias comes out.
    EXPECT_EQ(blocks[1].records_read[2].address, 0x400008u);
    EXPECT_EQ(blocks[1].records_read[2].count, 3u);
    // Without the flag, the addresses stand as they are.
    EXPECT_EQ(blocks[2].records_read[0].address, 0x401000u);
    EXPECT_EQ(blocks[2].path, "/bin/p");
}

// Reads `bytes` with the reader, as a regular file (its length known) or as a pipe.
std::vector<std::uint64_t> read_blocks(const std::string& bytes, bool sized,
                                       std::optional<std::uint64_t>& torn) {
    std::size_t used = 0;
    CountsReader reader(
        "c",
        [&](char* data, std::size_t size) {
            const std::size_t n = std::min<std::size_t>({size, bytes.size() - used, 7});
            std::memcpy(data, bytes.data() + used, n);
            used += n;
            return n;
        },
        {}, sized ? std::optional<std::uint64_t>(bytes.size()) : std::nullopt);
    std::vector<std::uint64_t> sums;
    CountsBlock block;
    while (reader.next(block)) {
        std::uint64_t sum = 0;
        if (!reader.records([&](const CountRecord* r, std::size_t n) {
                for (std::size_t i = 0; i < n; ++i)
                    sum += r[i].count;
            }))
            break;
        sums.push_back(sum);
    }
    torn = reader.torn();
    return sums;
}

TEST(CountsFile, ATornTailEndsTheFileAndTheWholeBlocksCount) {
    const std::string one = block_2("\xaa", "/p", 3); // counts 1 + 2 + 3
    for (const bool sized : {true, false}) {
        // Cut anywhere in the second block: in its magic, its header or its records.
        for (const std::size_t cut :
             {std::size_t{3}, std::size_t{20}, std::size_t{45}, one.size() - 1}) {
            std::optional<std::uint64_t> torn;
            const std::vector<std::uint64_t> sums =
                read_blocks(one + one.substr(0, cut), sized, torn);
            EXPECT_EQ(sums, std::vector<std::uint64_t>{6}) << cut << (sized ? " sized" : "");
            ASSERT_TRUE(torn.has_value()) << cut;
            EXPECT_EQ(*torn, one.size());
        }
        std::optional<std::uint64_t> torn;
        EXPECT_EQ(read_blocks(one + one, sized, torn), (std::vector<std::uint64_t>{6, 6}));
        EXPECT_FALSE(torn.has_value());
        // Passed over (a module left out), a torn block is known as such too.
        for (const std::size_t cut : {std::size_t{20}, one.size() - 1}) {
            const std::string bytes = one + one.substr(0, cut);
            std::size_t used = 0;
            CountsReader reader(
                "c",
                [&](char* data, std::size_t size) {
                    const std::size_t n = std::min(size, bytes.size() - used);
                    std::memcpy(data, bytes.data() + used, n);
                    used += n;
                    return n;
                },
                {}, sized ? std::optional<std::uint64_t>(bytes.size()) : std::nullopt);
            CountsBlock block;
            while (reader.next(block))
                reader.skip();
            ASSERT_TRUE(reader.torn().has_value()) << cut;
            EXPECT_EQ(*reader.torn(), one.size());
        }
        // A first block cut short is a truncated file, not a tail.
        EXPECT_THROW(read_blocks(one.substr(0, one.size() - 1), sized, torn), Failure);
    }
}

TEST(CountsFile, RefusesEveryDamagedLayout) {
    const std::string good = counts_bytes("\x01\x02\x03", 2);
    std::string padding = good;
    padding[36] = 1;
    std::string small_header = good;
    small_header[8] = 24;
    std::string huge = good;
    huge[23] = '\x7f';
    const std::string two = block_2("\xaa", "/p", 1);
    std::string two_padding = two;
    two_padding[44] = 1;
    std::string two_flags = two;
    two_flags[34] = 2;
    std::string two_path = two;
    two_path[32] = 100; // a path longer than the header
    for (const std::string& bad :
         {good.substr(0, good.size() - 1), good + "x", good.substr(0, 20), padding, small_header,
          huge, std::string("TLACCNT3") + good.substr(8), good + "TLACCNT9" + good.substr(8),
          two_padding, two_flags, two_path, good + std::string(32, '\0')}) {
        EXPECT_THROW(parse_counts(bad, "c"), Failure) << hex(bad.substr(0, 40));
    }
}

// Two modules' coverage of one source file and a file of each's own.
Coverage module_coverage(std::uint64_t scale, const std::string& own) {
    Coverage coverage;
    coverage.files.push_back({"/src/lib.c",
                              {{2, 1 * scale}, {3, 0}, {5, 2 * scale}},
                              {{"f", 2, scale}, {own + "_only", 5, 1}},
                              {{2, {scale, 1}}, {2, {0, scale}}, {5, {1, 1}}}});
    coverage.files.push_back({"/src/" + own + ".c", {{1, 1}}, {}, {}});
    coverage.untraced_files = {"/src/lib.c", "/src/none.c"};
    coverage.unmatched_points = 1;
    coverage.unmatched_count = scale;
    return coverage;
}

TEST(CoverageSum, TheSameLineFromSeveralModulesAddsUp) {
    CoverageSum ab, ba;
    ab.add(module_coverage(1, "a"));
    ab.add(module_coverage(10, "b"));
    ba.add(module_coverage(10, "b"));
    ba.add(module_coverage(1, "a"));
    const Coverage sum = ab.finish();
    const Coverage other = ba.finish();
    ASSERT_EQ(sum.files.size(), 3u);
    EXPECT_EQ(sum.files[0].path, "/src/a.c");
    const FileCoverage& lib = sum.files[2];
    EXPECT_EQ(lib.path, "/src/lib.c");
    EXPECT_EQ(counts_of(Coverage{{lib}, 0, 0, {}, {}}), (Counts{{2, 11}, {3, 0}, {5, 22}}));
    ASSERT_EQ(lib.functions.size(), 3u);
    EXPECT_EQ(lib.functions[0].name, "f");
    EXPECT_EQ(lib.functions[0].count, 11u);
    // A line's k-th branches add up.
    ASSERT_EQ(lib.branches.size(), 3u);
    EXPECT_EQ(lib.branches[0].ways, (std::vector<std::uint64_t>{11, 2}));
    EXPECT_EQ(lib.branches[1].ways, (std::vector<std::uint64_t>{0, 11}));
    EXPECT_EQ(lib.branches[2].ways, (std::vector<std::uint64_t>{2, 2}));
    // Left out where no module traced it; a file traced in one is not.
    EXPECT_EQ(sum.untraced_files, std::vector<std::string>{"/src/none.c"});
    EXPECT_EQ(sum.unmatched_points, 2u);
    EXPECT_EQ(sum.unmatched_count, 11u);
    // The order of the modules changes nothing.
    ASSERT_EQ(other.files.size(), sum.files.size());
    for (std::size_t i = 0; i < sum.files.size(); ++i) {
        EXPECT_EQ(other.files[i].path, sum.files[i].path);
        EXPECT_EQ(lcov(Coverage{{other.files[i]}, 0, 0, {}, {}}, ""),
                  lcov(Coverage{{sum.files[i]}, 0, 0, {}, {}}, ""));
    }
}

// Holds a file on disk for as long as the object lives: the constructor creates and fills it, the
// destructor removes it. The reference from path() is valid only for that time.
class TempFile {
  public:
    explicit TempFile(const std::string& content) {
        // mkstemp replaces the X's in place, so this has to be a writable array, and `path_` can
        // be set only after the call.
        char name[] = "/tmp/tlac-report-test.XXXXXX";
        const int fd = mkstemp(name);
        path_ = name;
        EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
        close(fd);
    }
    ~TempFile() { unlink(path_.c_str()); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

std::vector<std::uint64_t> steps_of(const std::string& text) {
    TempFile file(text);
    InputStream in(file.path());
    std::vector<std::uint64_t> out;
    read_steps(
        in.name(), [&](char* data, std::size_t size) { return in.read(data, size); }, "",
        [&](const std::uint64_t* a, std::size_t n) { out.insert(out.end(), a, a + n); });
    return out;
}

TEST(Steps, ReadsLinesAcrossTheBuffer) {
    // Lines of every length cross the 1 MiB buffer's end somewhere.
    std::string text;
    std::vector<std::uint64_t> want;
    for (std::uint64_t i = 0; text.size() < (3u << 20); ++i) {
        // The multiplication wraps to spread the bits, and the shift by 0 to 60 bits varies the
        // number of hex digits, from 1 to 16, and so the line length.
        const std::uint64_t address = (i * 0x9e3779b97f4a7c15ull) >> (4 * (i % 16));
        char line[32];
        // Every third line has upper-case digits and ends in CR LF, so both digit cases and both
        // line ends meet the buffer's edge. The longest line is 25 characters, which fits in 32
        // with the terminator.
        std::snprintf(line, sizeof line, i % 3 ? "step 0x%llx\n" : "step 0x%llX\r\n",
                      static_cast<unsigned long long>(address));
        text += line;
        want.push_back(address);
    }
    EXPECT_EQ(steps_of(text), want);
    // The last line may lack its line feed, and all 16 digits are usable; an empty file gives no
    // steps and no failure.
    EXPECT_EQ(steps_of("step 0xffffffffffffffff"), (std::vector<std::uint64_t>{UINT64_MAX}));
    EXPECT_EQ(steps_of(""), std::vector<std::uint64_t>{});
}

TEST(Steps, NamesTheLineThatDoesNotParse) {
    for (const char* bad : {"step 0x\n", "step 0x1g\n", "step 1\n", "Step 0x1\n", "step 0x1 \n",
                            "step 0x12345678901234567\n", "\n", "step  0x1\n"}) {
        try {
            steps_of(std::string("step 0x10\n") + bad);
            ADD_FAILURE() << bad;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.subject.substr(failure.subject.size() - 2), ":2") << bad;
        }
    }
}

TEST(LoadBias, FitsTheStepsIntoTheExecutableSegment) {
    // Code at 0x1000-0x3000; a PIE loaded at 0x5555_5555_4000.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> segments = {{0x1000, 0x3000}};
    // The segment spans two pages, but code fills only part of the first. A bias of 0x555555553000
    // would also put both steps inside the segment, at 0x2100 and 0x21f0; only this test of the
    // addresses rules it out.
    const auto code = [](std::uint64_t a) { return a >= 0x1100 && a < 0x1200; };
    std::uint64_t bias = 0;
    ASSERT_TRUE(find_load_bias({0x555555555100, 0x5555555551f0}, segments, code, bias));
    EXPECT_EQ(bias, 0x555555554000u);
    // The two steps lie much further apart than the segment is long, so no single bias can fit
    // both. Without steps there is nothing to fit either.
    EXPECT_FALSE(find_load_bias({0x10, 0x5555555551f0}, segments, code, bias));
    EXPECT_FALSE(find_load_bias({}, segments, code, bias));
}

TEST(LoadBias, TakesTheBiasWhereTheStepsHoldTracePoints) {
    // Untraced code with lines over 0x1000-0x9000; trace points (bytes 7) at 0x8100 and
    // 0x8140, everything else other bytes: by place alone every page fits.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> segments = {{0x1000, 0x9000}};
    const auto holds = [](std::uint64_t a) -> std::optional<std::uint32_t> {
        if (a < 0x1000 || a >= 0x9000)
            return std::nullopt;
        return a == 0x8100 || a == 0x8140 ? 7u : static_cast<std::uint32_t>(a);
    };
    std::uint64_t bias = 0;
    EXPECT_EQ(fit_load_bias({0x555555558100, 0x555555558140}, segments, holds, bias),
              BiasFit::found);
    EXPECT_EQ(bias, 0x555555550000u);
    // One step lands on code at every page: no bias is better than another.
    EXPECT_EQ(fit_load_bias({0x555555558100}, segments, holds, bias), BiasFit::ambiguous);
    EXPECT_EQ(fit_load_bias({0x10}, segments, holds, bias), BiasFit::none);
}

// `tail` is the bytes of code that end at 0x1000, so a 4-byte instruction starts at 0xffc and
// `.+16` means 0x100c, while a 2-byte one starts at 0xffe and gives 0x100e. On machine 62 the
// offset counts from the end instead: 0x1000 + 0x10 = 0x1010.
TEST(Jumps, DecodesTheUnconditionalJumpOfEachArchitecture) {
    struct Case {
        unsigned machine;
        std::vector<unsigned char> tail;
        std::uint64_t want;
    };
    const Case cases[] = {
        {62, {0xeb, 0x10}, 0x1010},                  // jmp .+0x12
        {62, {0xe9, 0xf0, 0xff, 0xff, 0xff}, 0xff0}, // jmp rel32 back
        {183, {0x04, 0x00, 0x00, 0x14}, 0x100c},     // b .+16
        {183, {0xff, 0xff, 0xff, 0x17}, 0xff8},      // b .-4
        {243, {0x6f, 0x00, 0x00, 0x01}, 0x100c},     // j .+16
        {243, {0x01, 0xa8}, 0x100e},                 // c.j .+16
        {40, {0x02, 0x00, 0x00, 0xea}, 0x100c},      // b .+16, ARM state
        {40, {0x06, 0xe0}, 0x100e},                  // b.n .+16
        {40, {0x00, 0xf0, 0x06, 0xb8}, 0x100c},      // b.w .+16
    };
    for (const Case& c : cases) {
        const std::vector<std::uint64_t> targets =
            jump_targets(c.machine, c.tail.data(), c.tail.size(), 0x1000);
        // Looks for the target among the results and does not compare the whole list, since the
        // same last bytes can be read as instructions of more than one length or state.
        EXPECT_NE(std::find(targets.begin(), targets.end(), c.want), targets.end())
            << c.machine << " " << std::hex << c.want;
    }
    EXPECT_TRUE(jump_targets(62, std::vector<unsigned char>{0x90, 0x90}.data(), 2, 0x1000).empty());
}

TEST(Branches, DecodesTheConditionalBranchesOfEachArchitecture) {
    // Each encoded by the architecture's GNU as, ending at 0x1000.
    struct Case {
        unsigned machine;
        std::vector<unsigned char> tail;
        std::uint64_t want;
    };
    const Case cases[] = {
        {62, {0x75, 0x0e}, 0x100e},                                      // jne .+16
        {62, {0x0f, 0x85, 0xfa, 0x0f, 0x00, 0x00}, 0x1ffa},              // jne .+0x1000
        {62, {0xe3, 0x0e}, 0x100e},                                      // jrcxz .+16
        {183, {0x81, 0x00, 0x00, 0x54}, 0x100c},                         // b.ne .+16
        {183, {0x81, 0x00, 0x00, 0xb4}, 0x100c},                         // cbz x1, .+16
        {183, {0x82, 0x00, 0x18, 0x37}, 0x100c},                         // tbnz w2, #3, .+16
        {183, {0x40, 0x00, 0x00, 0x54, 0x04, 0x00, 0x00, 0x14}, 0x100c}, // b.eq .+8; b .+16
        {243, {0x63, 0x18, 0xb5, 0x00}, 0x100c},                         // bne a0, a1, .+16
        {243, {0x01, 0xc9}, 0x100e},                                     // c.beqz a0, .+16
        {40, {0x02, 0x00, 0x00, 0x1a}, 0x100c},                          // bne .+16, ARM state
        {40, {0x06, 0xd1}, 0x100e},                                      // bne.n .+16
        {40, {0x40, 0xf0, 0x06, 0x80}, 0x100c},                          // bne.w .+16
        {40, {0x31, 0xb1}, 0x100e},                                      // cbz r1, .+16
    };
    for (const Case& c : cases) {
        const std::vector<std::uint64_t> targets =
            branch_targets(c.machine, c.tail.data(), c.tail.size(), 0x1000);
        EXPECT_NE(std::find(targets.begin(), targets.end(), c.want), targets.end())
            << c.machine << " " << std::hex << c.want;
    }
    // An unconditional jump is not a conditional branch.
    const unsigned char b[] = {0x04, 0x00, 0x00, 0x14};
    EXPECT_TRUE(branch_targets(183, b, 4, 0x1000).empty());
    // Nor on x86-64 a jump after an addq whose displacement ends in bytes that read as a
    // loopne over it (addq $1, 0x4e0b3(%rip); jmp .+0x2f, as a trace point and a jump are).
    const unsigned char add_jmp[] = {0x48, 0x83, 0x05, 0xb3, 0xe0, 0x04, 0x00, 0x01, 0xeb, 0x2d};
    EXPECT_TRUE(branch_targets(62, add_jmp, sizeof add_jmp, 0x1000).empty());
}

TEST(Writers, GcovTextAndLcov) {
    FileCoverage file{"/src/a.s", {{2, 5}, {3, 0}}, {{"f", 2, 5}}, {{2, {4, 1}}, {3, {0, 0}}}};
    EXPECT_EQ(annotate(file, "top\n\tadd\n\tret\n"), "        -:    0:Source:/src/a.s\n"
                                                     "        -:    1:top\n"
                                                     "        5:    2:\tadd\n"
                                                     "    #####:    3:\tret\n");
    Coverage coverage;
    coverage.files = {file};
    EXPECT_EQ(lcov(coverage, "t"), "TN:t\nSF:/src/a.s\nFN:2,f\nFNDA:5,f\nFNF:1\nFNH:1\n"
                                   "BRDA:2,0,0,4\nBRDA:2,0,1,1\nBRDA:3,0,0,-\nBRDA:3,0,1,-\n"
                                   "BRF:4\nBRH:2\n"
                                   "DA:2,5\nDA:3,0\nLF:2\nLH:1\nend_of_record\n");
    coverage.files.push_back({"/other/a.s", {}, {}, {}});
    EXPECT_EQ(annotate_names(coverage.files),
              (std::vector<std::string>{"#src#a.s.gcov", "#other#a.s.gcov"}));
}

} // namespace
} // namespace tlac::report

// The kit's own files, left out of a report: trace/ARCH/NAME.s of each kit for an OS, wherever
// the kit is installed, and the runtime; not a user's file in a folder of the same name.
TEST(KitFiles, TheKitsFilesWhereverTheKitIs) {
    const struct {
        const char* path;
        bool kit;
    } cases[] = {
        {"/usr/share/tlac/trace/aarch64/count.s", true},
        {"trace/x86_64/macro.s", true},
        {"/src/tlac/trace/riscv64/hit.s", true},
        {"/src/tlac/trace/arm/step.s", true},
        {"/usr/share/tlac/trace/count_runtime.c", true},
        {"/home/me/mytrace/arm/count.s", false},
        {"/home/me/trace/arm/sub/count.s", false},
        {"/home/me/trace/sparc/count.s", false},
        {"/home/me/count.s", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tlac::report::is_kit_file(c.path), c.kit) << c.path;
}
