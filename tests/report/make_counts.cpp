// make_counts: writes a counts file (doc/counting.md) for the tests, from the command line and
// "ADDRESS COUNT" lines on standard input:
//   make_counts OUT MACHINE BUILD_ID_HEX|- BIAS
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Appends the low `size` bytes of `value`, least significant first, whatever the host's byte
// order.
void put(std::string& out, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i)
        out += static_cast<char>(value >> (8 * i) & 0xff);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: make_counts OUT MACHINE BUILD_ID_HEX|- BIAS\n");
        return 2;
    }
    std::string id;
    const std::string hex = argv[3];
    for (std::size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2)
        id += static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16));
    std::vector<std::pair<std::uint64_t, std::uint64_t>> records;
    long long address, count;
    // %lli takes 0x-prefixed hex as well as decimal; reading ends at the first pair that does not
    // parse or at end of input.
    while (std::scanf("%lli %lli", &address, &count) == 2)
        records.emplace_back(static_cast<std::uint64_t>(address),
                             static_cast<std::uint64_t>(count));
    // The fixed fields take 32 bytes and the id follows them, rounded up to a multiple of 8: a
    // 3-byte id gives 40, a 20-byte id 56.
    const std::size_t header = (32 + id.size() + 7) / 8 * 8;
    std::string out = "TLACCNT1";
    put(out, header, 4);
    put(out, std::strtoul(argv[2], nullptr, 0), 2);
    put(out, id.size(), 2);
    put(out, records.size(), 8);
    put(out, std::strtoull(argv[4], nullptr, 0), 8);
    out += id;
    // Zero bytes fill the gap after the id, so that the records start exactly at `header`.
    out.resize(header, '\0');
    for (const auto& [a, c] : records) {
        put(out, a, 8);
        put(out, c, 8);
    }
    FILE* file = std::fopen(argv[1], "wb");
    if (!file || std::fwrite(out.data(), 1, out.size(), file) != out.size() || std::fclose(file))
        return 2;
    return 0;
}
