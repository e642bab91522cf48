// counts_text: prints a counts file (doc/counting.md) as text, for the kit tests, through
// tlac-report's own reader. For each block in order:
//   magic TLACCNT1|TLACCNT2 / header H / machine M / build-id HEX / records N / bias B
//   (and for TLACCNT2: path P / flags F), then one "0xADDRESS COUNT" line per record, the
//   address link-time (the bias taken out where the block holds run-time addresses).
// Exits 2 with a message where the file is unreadable, truncated, torn or not a counts file.
#include "counts_file.hpp"
#include "diagnostics.hpp"

#include <cstdint>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: counts_text FILE\n");
        return 2;
    }
    using namespace tlac;
    FILE* in = std::fopen(argv[1], "rb");
    if (!in) {
        std::fprintf(stderr, "counts_text: %s: cannot be read\n", argv[1]);
        return 2;
    }
    std::optional<std::uint64_t> size;
    if (std::fseek(in, 0, SEEK_END) == 0) {
        const long end = std::ftell(in);
        if (end >= 0)
            size = static_cast<std::uint64_t>(end);
        std::rewind(in);
    }
    int status = 0;
    try {
        CountsReader reader(
            argv[1], [&](char* data, std::size_t n) { return std::fread(data, 1, n, in); }, {},
            size);
        CountsBlock block;
        while (reader.next(block)) {
            std::printf(
                "magic %s\nheader %llu\nmachine %u\nbuild-id %s\nrecords %llu\nbias 0x%llx\n",
                block.version == 1 ? "TLACCNT1" : "TLACCNT2",
                static_cast<unsigned long long>(block.header_size), block.machine,
                block.build_id.empty() ? "-" : hex(block.build_id).c_str(),
                static_cast<unsigned long long>(block.records),
                static_cast<unsigned long long>(block.load_bias));
            if (block.version == 2)
                std::printf("path %s\nflags %u\n", block.path.c_str(), block.flags);
            reader.records([](const CountRecord* records, std::size_t n) {
                for (std::size_t i = 0; i < n; ++i)
                    std::printf("0x%llx %llu\n",
                                static_cast<unsigned long long>(records[i].address),
                                static_cast<unsigned long long>(records[i].count));
            });
        }
        if (reader.torn()) {
            std::fprintf(stderr, "counts_text: %s: a block cut short at offset %llu\n", argv[1],
                         static_cast<unsigned long long>(*reader.torn()));
            status = 2;
        }
    } catch (const Failure& failure) {
        std::fprintf(stderr, "counts_text: %s: %s\n", failure.subject.c_str(),
                     failure.reason.c_str());
        status = 2;
    }
    std::fclose(in);
    return status;
}
