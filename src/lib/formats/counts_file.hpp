// The counts file that the count and hit kits' runtime writes (doc/counting.md): a sequence of
// self-delimiting blocks, one per traced module and run, read as a stream. The one reader of
// it, for tlac-report, the tests and the test tools (counts_text); portable C++ alone, so that
// it is built on every target.
#pragma once

#include "byte_source.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tlac {

// Counts add up without wrapping: a sum past the largest count stays at it.
inline constexpr std::uint64_t add_counts(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

inline constexpr std::string_view COUNTS_MAGIC = "TLACCNT1";
inline constexpr std::string_view COUNTS_MAGIC_2 = "TLACCNT2";
// The magics share their first seven bytes: enough to tell a counts file by its start.
inline constexpr std::string_view COUNTS_PREFIX = "TLACCNT";

// The layout of a block: a fixed header (magic, header size, machine, build ID size, record
// count, load bias; TLACCNT2 adds the path's size, the flags and four zero bytes), the build ID
// and the path, zeros up to the header size (a multiple of 8), then the records.
inline constexpr std::size_t COUNTS_HEADER_1 = 32;
inline constexpr std::size_t COUNTS_HEADER_2 = 40;
inline constexpr std::size_t COUNTS_RECORD_SIZE = 16; // address and count, 8 bytes each
// A build ID and a path of at most 65,535 bytes each, and the fields before them.
inline constexpr std::uint64_t COUNTS_LARGEST_HEADER = COUNTS_HEADER_2 + 2 * 65535 + 6;

// Flags of a TLACCNT2 block.
inline constexpr unsigned COUNTS_RUNTIME_ADDRESSES = 1; // the reader takes the bias out

// A record's address word as a module holds it (its tlac_counts section): the address, or,
// with its top bits 01, the trace point's distance from the word plus COUNTS_RELATIVE_ADDRESS
// (the x86-64 kit's, a link-time constant that needs no dynamic relocation). `at`: where the
// word lies. The runtime writes addresses alone into a counts file.
inline constexpr std::uint64_t COUNTS_RELATIVE_ADDRESS = 0x6000000000000000;
inline constexpr std::uint64_t record_address(std::uint64_t at, std::uint64_t word) {
    return word >> 62 == 1 ? at + (word - COUNTS_RELATIVE_ADDRESS) : word;
}

struct CountRecord {
    std::uint64_t address; // link-time, once the reader has taken the bias out
    std::uint64_t count;
};

// One block's header: the module whose counts follow.
struct CountsBlock {
    unsigned version = 1; // TLACCNT1 or TLACCNT2
    std::uint64_t offset = 0;
    std::uint64_t header_size = 0;
    unsigned machine = 0;
    std::string build_id;
    std::uint64_t records = 0;
    std::uint64_t load_bias = 0;
    unsigned flags = 0;
    std::string path; // where the module was loaded from (TLACCNT2), else empty
    std::uint64_t size() const { return header_size + COUNTS_RECORD_SIZE * records; }
};

// A whole block, as the tests and counts_text see it.
struct CountsFile : CountsBlock {
    std::vector<CountRecord> records_read;
};

// Reads the blocks of one counts file in order, in a fixed buffer. Every error throws
// Failure(name, reason).
class CountsReader {
  public:
    using Source = ByteSource;
    // `start`: bytes already taken from the source. `file_size`: the file's length where it is
    // known (a regular file): each header is checked against it before its records are read.
    CountsReader(std::string name, Source source, std::string_view start,
                 std::optional<std::uint64_t> file_size);
    // The next block's header, checked; false at the end of the file. A block cut short at the
    // end (a torn tail: a write that did not finish) ends the file too, and torn() tells where;
    // a first block cut short is a truncated file, and throws.
    bool next(CountsBlock& block);
    // The current block's records, a batch at a time, the bias taken out where the block holds
    // run-time addresses. Call it or skip() once after each next(). False, with nothing handed
    // over, where the block turns out torn (a stream whose length is not known beforehand).
    bool records(const std::function<void(const CountRecord*, std::size_t)>& batch);
    void skip();
    // Where a torn tail starts, once next() has returned false.
    std::optional<std::uint64_t> torn() const { return torn_; }
    const std::string& name() const { return name_; }

  private:
    std::size_t fill(std::size_t want); // bytes held, at least `want` unless the file ends
    void take(std::size_t size);
    std::string name_;
    Source source_;
    std::optional<std::uint64_t> file_size_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0; // unread bytes: [begin_, end_)
    std::size_t end_ = 0;
    std::uint64_t offset_ = 0; // of buffer_[begin_] in the file
    bool at_end_ = false;
    bool pending_ = false; // next() returned a block whose records are not read yet
    CountsBlock block_;
    std::optional<std::uint64_t> torn_;
};

// Every block of a counts file held in memory (tests and small tools). Throws Failure.
std::vector<CountsFile> parse_counts(std::string_view bytes, const std::string& name);

// Throws Failure unless the counts come from this build of the program (machine, build ID).
void check_counts_match(const CountsBlock& counts, const std::string& name, unsigned machine,
                        const std::string& build_id, const std::string& program);

std::string hex(std::string_view bytes);

} // namespace tlac
