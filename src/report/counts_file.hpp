// The counts file that the count and hit kits' runtime writes (doc/counting.md).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tlac::report {

inline constexpr std::string_view COUNTS_MAGIC = "TLACCNT1";

struct CountRecord {
    std::uint64_t address; // link-time
    std::uint64_t count;
};

struct CountsFile {
    unsigned machine = 0;
    std::string build_id;
    std::uint64_t load_bias = 0;
    std::vector<CountRecord> records;
};

// Checks the whole layout (the header, the build ID's padding, the exact length) and throws
// Failure(name, reason) where the file is truncated or corrupt.
CountsFile parse_counts(std::string_view bytes, const std::string& name);

// Throws Failure unless the counts come from this build of the program (machine, build ID).
void check_counts_match(const CountsFile& counts, const std::string& name, unsigned machine,
                        const std::string& build_id, const std::string& program);

std::string hex(std::string_view bytes);

} // namespace tlac::report
