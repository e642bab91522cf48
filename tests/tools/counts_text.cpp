// counts_text: prints a counts file (doc/counting.md) as text, for the kit tests, block by
// block: magic TLACCNT1|TLACCNT2 / header H / machine M / build-id HEX / records N / bias B,
// for TLACCNT2 also path P / flags F, then one "0xADDRESS COUNT" line per record, the address
// a link-time one.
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
    if (bytes.empty())
        return fail(argv[1], "not a counts file");
    // A sequence of whole blocks; a TLACCNT2 block also names the module's path and may hold
    // run-time addresses, printed here as link-time ones.
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t left = bytes.size() - at;
        const std::string magic =
            left >= 8 ? std::string(bytes.begin() + at, bytes.begin() + at + 8) : "";
        const bool second = magic == "TLACCNT2";
        if (left < (second ? 40u : 32u) || (magic != "TLACCNT1" && !second))
            return fail(argv[1], "not a counts file");
        const auto header = little_endian(bytes, at + 8, 4);
        const auto machine = little_endian(bytes, at + 12, 2);
        const auto id_size = little_endian(bytes, at + 14, 2);
        const auto records = little_endian(bytes, at + 16, 8);
        const auto bias = little_endian(bytes, at + 24, 8);
        const auto path_size = second ? little_endian(bytes, at + 32, 2) : 0;
        const auto flags = second ? little_endian(bytes, at + 34, 2) : 0;
        const std::size_t fixed = second ? 40 : 32;
        if (header % 8 != 0 || header < fixed + id_size + path_size || header > left ||
            records > (left - header) / 16)
            return fail(argv[1], "truncated or corrupt");
        std::string id;
        for (std::size_t i = 0; i < id_size; ++i) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", bytes[at + fixed + i]);
            id += hex;
        }
        std::printf("magic %s\nheader %llu\nmachine %llu\nbuild-id %s\nrecords %llu\nbias 0x%llx\n",
                    magic.c_str(), static_cast<unsigned long long>(header),
                    static_cast<unsigned long long>(machine), id.empty() ? "-" : id.c_str(),
                    static_cast<unsigned long long>(records),
                    static_cast<unsigned long long>(bias));
        if (second)
            std::printf("path %s\nflags %llu\n",
                        std::string(bytes.begin() + at + fixed + id_size,
                                    bytes.begin() + at + fixed + id_size + path_size)
                            .c_str(),
                        static_cast<unsigned long long>(flags));
        const std::uint64_t shift = flags & 1 ? bias : 0;
        for (std::uint64_t i = 0; i < records; ++i) {
            const auto record = at + header + 16 * i;
            std::printf("0x%llx %llu\n",
                        static_cast<unsigned long long>(little_endian(bytes, record, 8) - shift),
                        static_cast<unsigned long long>(little_endian(bytes, record + 8, 8)));
        }
        at += header + 16 * records;
    }
    return 0;
}
