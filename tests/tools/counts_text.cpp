// counts_text: prints a counts file (doc/counting.md) as text, for the kit tests:
//   magic TLACCNT1 / header H / machine M / build-id HEX / records N / bias B
//   then one "0xADDRESS COUNT" line per record.
// Exits 2 with a message where the file is unreadable, truncated or not a counts file.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::uint64_t little_endian(const std::vector<unsigned char>& bytes, std::size_t at,
                            std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value |= std::uint64_t{bytes[at + i]} << (8 * i);
    return value;
}

int fail(const char* file, const char* reason) {
    std::fprintf(stderr, "counts_text: %s: %s\n", file, reason);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: counts_text FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in)
        return fail(argv[1], "cannot be read");
    std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    if (bytes.size() < 32 || std::string(bytes.begin(), bytes.begin() + 8) != "TLACCNT1")
        return fail(argv[1], "not a counts file");
    const auto header = little_endian(bytes, 8, 4);
    const auto machine = little_endian(bytes, 12, 2);
    const auto id_size = little_endian(bytes, 14, 2);
    const auto records = little_endian(bytes, 16, 8);
    const auto bias = little_endian(bytes, 24, 8);
    if (header % 8 != 0 || header < 32 + id_size || header > bytes.size() ||
        (bytes.size() - header) / 16 != records || (bytes.size() - header) % 16 != 0)
        return fail(argv[1], "truncated or corrupt");
    std::string id;
    for (std::size_t i = 0; i < id_size; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", bytes[32 + i]);
        id += hex;
    }
    std::printf(
        "magic TLACCNT1\nheader %llu\nmachine %llu\nbuild-id %s\nrecords %llu\nbias 0x%llx\n",
        static_cast<unsigned long long>(header), static_cast<unsigned long long>(machine),
        id.empty() ? "-" : id.c_str(), static_cast<unsigned long long>(records),
        static_cast<unsigned long long>(bias));
    for (std::uint64_t i = 0; i < records; ++i) {
        const auto at = header + 16 * i;
        std::printf("0x%llx %llu\n", static_cast<unsigned long long>(little_endian(bytes, at, 8)),
                    static_cast<unsigned long long>(little_endian(bytes, at + 8, 8)));
    }
    return 0;
}
