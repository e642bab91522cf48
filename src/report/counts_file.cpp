/*
 * Turns the bytes of a counts file into records and checks that they belong to the program being
 * reported on. parse_counts tests the sizes before it reads by them and fills its result only once
 * the whole layout has passed, so the caller gets either a complete CountsFile or a Failure.
 * check_counts_match then compares that result with the program's machine and build ID.
 */
#include "counts_file.hpp"

#include "files.hpp"

namespace tlac::report {

namespace {

// The caller keeps at + size within `bytes`, as the index is not checked, and size at most 8, or
// the shift would leave 64 bits. The cast stops a byte of 0x80 or more from being sign-extended
// over the higher ones. The bytes 38 00 00 00 give 0x38, or 56.
std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value |= std::uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    return value;
}

} // namespace

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        text += digits[value >> 4];
        text += digits[value & 15];
    }
    return text;
}

CountsFile parse_counts(std::string_view bytes, const std::string& name) {
    constexpr std::size_t minimum = 32;
    // The fixed fields end at byte 32, so past this test their reads are in range.
    if (bytes.size() < minimum)
        throw Failure(name, "truncated counts file: " + std::to_string(bytes.size()) +
                                " bytes, less than the 32 of a header");
    if (bytes.substr(0, COUNTS_MAGIC.size()) != COUNTS_MAGIC)
        throw Failure(name, "not a counts file (no TLACCNT1 magic)");
    const std::uint64_t header = little_endian(bytes, 8, 4);
    const std::uint64_t id_size = little_endian(bytes, 14, 2);
    const std::uint64_t records = little_endian(bytes, 16, 8);
    if (header < minimum || header % 8 != 0)
        throw Failure(name, "corrupt counts file: a header size of " + std::to_string(header) +
                                " bytes (a multiple of 8, at least 32)");
    if (minimum + id_size > header)
        throw Failure(name, "corrupt counts file: a build ID of " + std::to_string(id_size) +
                                " bytes does not fit a header of " + std::to_string(header));
    // Keeps the sum below from wrapping round to a small size that the file could happen to match.
    if (records > (UINT64_MAX - header) / 16)
        throw Failure(name, "corrupt counts file: " + std::to_string(records) + " records");
    const std::uint64_t want = header + 16 * records;
    if (bytes.size() < want)
        throw Failure(name, "truncated counts file: " + std::to_string(bytes.size()) +
                                " bytes, but its header says " + std::to_string(want) + " (" +
                                std::to_string(records) + " records)");
    if (bytes.size() > want)
        throw Failure(name, "corrupt counts file: " + std::to_string(bytes.size()) +
                                " bytes, but its header says " + std::to_string(want) + " (" +
                                std::to_string(records) + " records)");
    // With a 20-byte build ID and a header of 56, bytes 52 to 55 must be zero.
    for (std::size_t i = minimum + id_size; i < header; ++i) {
        if (bytes[i] != 0)
            throw Failure(name, "corrupt counts file: non-zero bytes after the build ID");
    }
    CountsFile counts;
    counts.machine = static_cast<unsigned>(little_endian(bytes, 12, 2));
    counts.build_id = std::string(bytes.substr(minimum, id_size));
    counts.load_bias = little_endian(bytes, 24, 8);
    // The exact-length test has tied this number to bytes really present, so a corrupt header
    // cannot ask for a huge allocation.
    counts.records.resize(records);
    for (std::uint64_t i = 0; i < records; ++i) {
        const std::size_t at = header + 16 * i;
        counts.records[i] = {little_endian(bytes, at, 8), little_endian(bytes, at + 8, 8)};
    }
    return counts;
}

void check_counts_match(const CountsFile& counts, const std::string& name, unsigned machine,
                        const std::string& build_id, const std::string& program) {
    if (counts.machine != machine)
        throw Failure(name, "written for ELF machine " + std::to_string(counts.machine) + ", but " +
                                program + " is for machine " + std::to_string(machine));
    // Two empty IDs compare equal and pass; an empty one against a real one is a mismatch, shown
    // as "none".
    if (counts.build_id != build_id) {
        const auto shown = [](const std::string& id) {
            return id.empty() ? std::string("none") : hex(id);
        };
        throw Failure(name, "build-ID mismatch: the counts are from the build " +
                                shown(counts.build_id) + ", " + program + " is the build " +
                                shown(build_id) + " (a counts file from another build)");
    }
}

} // namespace tlac::report
