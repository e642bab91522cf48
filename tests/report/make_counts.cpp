// make_counts: writes a block of a counts file (doc/counting.md) for the tests, from the
// command line and "ADDRESS COUNT" lines on standard input:
//   make_counts [--append] [--v2 PATH] [--runtime] OUT MACHINE BUILD_ID_HEX|- BIAS
// A TLACCNT1 block, or with --v2 a TLACCNT2 block that records the module's PATH; --runtime
// flags its addresses as run-time ones (the reader takes BIAS out). --append adds the block
// after those already in OUT, as the runtime does for runs that share a file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Appends the low `size` bytes of `value`, least significant first, whatever the host's byte
// order.
void put(std::string& out, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i)
        out += static_cast<char>(value >> (8 * i) & 0xff);
}

int usage() {
    std::fprintf(stderr, "usage: make_counts [--append] [--v2 PATH] [--runtime] OUT MACHINE "
                         "BUILD_ID_HEX|- BIAS\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    bool append = false, version_2 = false, runtime = false;
    std::string path;
    int at = 1;
    for (; at < argc && std::strncmp(argv[at], "--", 2) == 0; ++at) {
        if (std::strcmp(argv[at], "--append") == 0) {
            append = true;
        } else if (std::strcmp(argv[at], "--runtime") == 0) {
            runtime = version_2 = true;
        } else if (std::strcmp(argv[at], "--v2") == 0 && at + 1 < argc) {
            version_2 = true;
            path = argv[++at];
        } else {
            return usage();
        }
    }
    if (argc - at != 4)
        return usage();
    char** const arg = argv + at;
    std::string id;
    const std::string hex = arg[2];
    for (std::size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2)
        id += static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16));
    std::vector<std::pair<std::uint64_t, std::uint64_t>> records;
    long long address, count;
    while (std::scanf("%lli %lli", &address, &count) == 2)
        records.emplace_back(static_cast<std::uint64_t>(address),
                             static_cast<std::uint64_t>(count));
    const std::size_t fixed = version_2 ? 40 : 32;
    const std::size_t header = (fixed + id.size() + path.size() + 7) / 8 * 8;
    std::string out = version_2 ? "TLACCNT2" : "TLACCNT1";
    put(out, header, 4);
    put(out, std::strtoul(arg[1], nullptr, 0), 2);
    put(out, id.size(), 2);
    put(out, records.size(), 8);
    put(out, std::strtoull(arg[3], nullptr, 0), 8);
    if (version_2) {
        put(out, path.size(), 2);
        put(out, runtime ? 1 : 0, 2);
        put(out, 0, 4);
    }
    out += id;
    out += path;
    out.resize(header, '\0');
    for (const auto& [a, c] : records) {
        put(out, a, 8);
        put(out, c, 8);
    }
    FILE* file = std::fopen(arg[0], append ? "ab" : "wb");
    if (!file || std::fwrite(out.data(), 1, out.size(), file) != out.size() || std::fclose(file))
        return 2;
    return 0;
}
