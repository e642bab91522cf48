/*
 * Reads a counts file block by block from a byte source, through one buffer that grows only when a
 * request does not fit. next checks and returns a header, then records or skip consumes the body;
 * next skips a body left unread. Input that breaks off in its first block is a failure, while a
 * later block found cut short is noted in torn_ and ends the reading, so that the whole blocks
 * before it can still be used. parse_counts runs the reader over memory and is stricter: there a
 * torn block fails the whole input.
 */
#include "counts_file.hpp"

#include "diagnostics.hpp"

#include <algorithm>
#include <cstring>

namespace tlac {

namespace {

constexpr std::size_t BUFFER_SIZE = 256 * 1024;
constexpr std::size_t BATCH = 4096; // records handed over at a time

// Builds the number byte by byte, so neither the host's byte order nor alignment matters: 01 02
// gives 0x0201, or 513. The cast keeps bytes from 0x80 up from turning negative where char is
// signed.
std::uint64_t little_endian(const char* bytes, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    return value;
}

std::string bytes_text(std::uint64_t size) {
    return std::to_string(size) + (size == 1 ? " byte" : " bytes");
}

} // namespace

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        // High half first, and always two digits: the byte 10 gives `0a`.
        text += digits[value >> 4];
        text += digits[value & 15];
    }
    return text;
}

// START goes ahead of whatever the source delivers, so it has to be the input's first bytes,
// already taken from that source. The file size, where known, lets next find a block cut short
// from its header alone.
CountsReader::CountsReader(std::string name, Source source, std::string_view start,
                           std::optional<std::uint64_t> file_size)
    : name_(std::move(name)), source_(std::move(source)), file_size_(file_size),
      buffer_(std::max(BUFFER_SIZE, start.size())) {
    if (!start.empty())
        std::memcpy(buffer_.data(), start.data(), start.size());
    end_ = start.size();
}

// Makes WANT bytes available from begin_ on and returns how many are held: often more than WANT,
// and fewer only at the end of the input.
std::size_t CountsReader::fill(std::size_t want) {
    if (end_ - begin_ >= want || at_end_)
        return end_ - begin_;
    // Moving the unread bytes to the front makes room, but pointers into the buffer taken before
    // the call no longer hold; callers take them again.
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (buffer_.size() < want)
        buffer_.resize(want);
    while (end_ < want) {
        // Asks for all the free space and not just for what is missing, to keep the number of
        // reads low. A source may give less, hence the loop.
        const std::size_t got = source_(buffer_.data() + end_, buffer_.size() - end_);
        if (got == 0) {
            at_end_ = true;
            break;
        }
        end_ += got;
    }
    // begin_ is 0 by now, whether or not anything was moved, so end_ is the number of bytes held.
    return end_;
}

// begin_ is a place in the buffer and offset_ one in the whole input. They advance together here,
// while fill moves only begin_.
void CountsReader::take(std::size_t size) {
    begin_ += size;
    offset_ += size;
}

bool CountsReader::next(CountsBlock& block) {
    if (pending_)
        skip();
    if (torn_)
        return false;
    const std::uint64_t at = offset_;
    const std::size_t held = fill(COUNTS_HEADER_1);
    if (held == 0)
        return false;
    const char* bytes = buffer_.data() + begin_;
    // With fewer bytes than the prefix, only those held are compared: three bytes that match its
    // start are a header cut short, three others are corruption.
    const std::size_t magic = std::min(held, COUNTS_PREFIX.size());
    const bool counts_start = std::string_view(bytes, magic) == COUNTS_PREFIX.substr(0, magic);
    // A header cut short: the end of a write that did not finish, or a truncated file.
    const auto cut = [&](std::uint64_t have, std::uint64_t want, std::uint64_t records) {
        // At offset 0 there is no whole block before this one to keep, so the tear is a failure.
        // UINT64_MAX for the records says that the header itself is incomplete and its count
        // unknown.
        if (at == 0)
            throw Failure(name_, "truncated counts file: " + std::to_string(have) + " bytes, " +
                                     (records == UINT64_MAX
                                          ? std::string("less than the 32 of a header")
                                          : "but its header says " + std::to_string(want) + " (" +
                                                std::to_string(records) + " records)"));
        torn_ = at;
        return false;
    };
    if (held < COUNTS_HEADER_1) {
        if (!counts_start)
            throw Failure(name_, "corrupt counts file: " + bytes_text(held) + " at offset " +
                                     std::to_string(at) + " that start no block");
        return cut(held, COUNTS_HEADER_1, UINT64_MAX);
    }
    const std::string_view magic_bytes(bytes, 8);
    unsigned version = 0;
    if (magic_bytes == COUNTS_MAGIC)
        version = 1;
    else if (magic_bytes == COUNTS_MAGIC_2)
        version = 2;
    else if (at == 0)
        throw Failure(name_, "not a counts file (no TLACCNT1 or TLACCNT2 magic)");
    else
        throw Failure(name_, "corrupt counts file: no block starts at offset " +
                                 std::to_string(at) + " (no TLACCNT1 or TLACCNT2 magic)");
    const std::uint64_t minimum = version == 1 ? COUNTS_HEADER_1 : COUNTS_HEADER_2;
    const std::uint64_t header = little_endian(bytes + 8, 4);
    const std::uint64_t id_size = little_endian(bytes + 14, 2);
    const std::uint64_t records = little_endian(bytes + 16, 8);
    const std::string where = at == 0 ? "" : " at offset " + std::to_string(at);
    // The upper limit also bounds how far fill may grow the buffer on the word of a header.
    if (header < minimum || header % 8 != 0 || header > COUNTS_LARGEST_HEADER)
        throw Failure(name_, "corrupt counts file: a header size of " + std::to_string(header) +
                                 " bytes" + where + " (a multiple of 8, at least " +
                                 std::to_string(minimum) + ")");
    // Keeps the size computed next from wrapping past 2^64, where a huge block would look like a
    // small one.
    if (records > (UINT64_MAX - header) / COUNTS_RECORD_SIZE)
        throw Failure(name_,
                      "corrupt counts file: " + std::to_string(records) + " records" + where);
    const std::uint64_t want = header + COUNTS_RECORD_SIZE * records;
    // Checked before anything more is read: a header that claims more than the file holds.
    if (file_size_ && (*file_size_ < at || *file_size_ - at < want))
        return cut(*file_size_ - std::min(at, *file_size_), want, records);
    if (fill(header) < header)
        return cut(end_ - begin_, want, records);
    // Taken again, since the fill for the whole header may have moved or reallocated the buffer.
    bytes = buffer_.data() + begin_;
    CountsBlock found;
    found.version = version;
    found.offset = at;
    found.header_size = header;
    found.machine = static_cast<unsigned>(little_endian(bytes + 12, 2));
    found.records = records;
    found.load_bias = little_endian(bytes + 24, 8);
    std::uint64_t path_size = 0;
    if (version == 2) {
        path_size = little_endian(bytes + 32, 2);
        found.flags = static_cast<unsigned>(little_endian(bytes + 34, 2));
        if (found.flags & ~COUNTS_RUNTIME_ADDRESSES)
            throw Failure(name_, "corrupt counts file: unknown flags " +
                                     std::to_string(found.flags) + where);
    }
    // Both sizes come from 2-byte fields, so the sum cannot overflow. It has to be checked before
    // the ID and path are copied, or they could run on into the records.
    if (minimum + id_size + path_size > header)
        throw Failure(name_, "corrupt counts file: a build ID of " + bytes_text(id_size) +
                                 (version == 2 ? " and a path of " + bytes_text(path_size) : "") +
                                 " do not fit a header of " + std::to_string(header) + where);
    found.build_id.assign(bytes + minimum, id_size);
    found.path.assign(bytes + minimum + id_size, path_size);
    for (std::uint64_t i = minimum + id_size + path_size; i < header; ++i) {
        if (bytes[i] != 0)
            throw Failure(name_, std::string("corrupt counts file: non-zero bytes after the ") +
                                     (version == 2 ? "path" : "build ID") + where);
    }
    // Consumed only once every check has passed. The reader keeps its own copy of the block for
    // records and skip, whatever the caller does with the other.
    take(header);
    block_ = found;
    block = std::move(found);
    pending_ = true;
    return true;
}

// Returns false only for a later block of a stream that proves torn, and then before BATCH has
// seen any of it. With no block pending, as on a second call, it does nothing and returns true.
bool CountsReader::records(const std::function<void(const CountRecord*, std::size_t)>& batch) {
    if (!pending_)
        return true;
    pending_ = false;
    // Without the file's length, a block is held whole before its records count, so that a
    // torn one is known before any of it is used.
    if (!file_size_ &&
        fill(COUNTS_RECORD_SIZE * block_.records) < COUNTS_RECORD_SIZE * block_.records) {
        if (block_.offset == 0)
            throw Failure(
                name_,
                "truncated counts file: " + std::to_string(block_.header_size + end_ - begin_) +
                    " bytes, but its header says " + std::to_string(block_.size()) + " (" +
                    std::to_string(block_.records) + " records)");
        torn_ = block_.offset;
        return false;
    }
    CountRecord out[BATCH];
    // Subtracting the load bias turns addresses of the running process into those of the file:
    // 0x7f0000001040 with a bias of 0x7f0000000000 becomes 0x1040. Without the flag the addresses
    // are left as they are.
    const std::uint64_t bias =
        block_.flags & COUNTS_RUNTIME_ADDRESSES ? block_.load_bias : std::uint64_t{0};
    std::uint64_t left = block_.records;
    while (left > 0) {
        // The last batch may be shorter: 10000 records arrive as 4096, 4096 and 1808.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, BATCH));
        if (fill(COUNTS_RECORD_SIZE * want) < COUNTS_RECORD_SIZE * want) // the file shrank under us
            throw Failure(name_, "truncated counts file: it ends within the records of the "
                                 "block at offset " +
                                     std::to_string(block_.offset));
        const char* bytes = buffer_.data() + begin_;
        for (std::size_t i = 0; i < want; ++i) {
            out[i].address = little_endian(bytes + COUNTS_RECORD_SIZE * i, 8) - bias;
            out[i].count = little_endian(bytes + COUNTS_RECORD_SIZE * i + 8, 8);
        }
        take(COUNTS_RECORD_SIZE * want);
        left -= want;
        // The array is filled anew in the next round, so BATCH has to copy what it wants to keep,
        // as parse_counts does.
        batch(out, want);
    }
    return true;
}

void CountsReader::skip() {
    if (!pending_)
        return;
    pending_ = false;
    // Passed over in the fixed buffer, a stream's block too: nothing of it is used.
    std::uint64_t left = COUNTS_RECORD_SIZE * block_.records;
    while (left > 0) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, BUFFER_SIZE));
        // fill may hold bytes of the next block too, and min keeps them from being consumed. Fewer
        // bytes than wanted are still progress; only 0 means the end.
        const std::size_t held = std::min(fill(want), want);
        if (held == 0) {
            // With a known length, next has already found that the block fits, so an early end is
            // a failure; in a stream it is an ordinary tear, unless this is the first block.
            if (file_size_ || block_.offset == 0)
                throw Failure(name_, "truncated counts file: it ends within the records of "
                                     "the block at offset " +
                                         std::to_string(block_.offset));
            torn_ = block_.offset;
            return;
        }
        take(held);
        left -= held;
    }
}

std::vector<CountsFile> parse_counts(std::string_view bytes, const std::string& name) {
    std::size_t used = 0;
    CountsReader reader(
        name,
        [&](char* data, std::size_t size) {
            // At the end this comes to 0, which the reader takes as the end of the input.
            const std::size_t n = std::min(size, bytes.size() - used);
            std::memcpy(data, bytes.data() + used, n);
            used += n;
            return n;
        },
        {}, bytes.size());
    std::vector<CountsFile> blocks;
    CountsBlock block;
    while (reader.next(block)) {
        CountsFile file;
        static_cast<CountsBlock&>(file) = block;
        // The reader was given the length, so a short body makes records throw and its result
        // needs no test.
        reader.records([&](const CountRecord* records, std::size_t n) {
            file.records_read.insert(file.records_read.end(), records, records + n);
        });
        blocks.push_back(std::move(file));
    }
    if (reader.torn())
        throw Failure(name, "truncated counts file: a block cut short at offset " +
                                std::to_string(*reader.torn()));
    return blocks;
}

void check_counts_match(const CountsBlock& counts, const std::string& name, unsigned machine,
                        const std::string& build_id, const std::string& program) {
    // The machine is compared first, so that counts for another architecture are reported as such
    // and not as a build-ID mismatch.
    if (counts.machine != machine)
        throw Failure(name, "written for ELF machine " + std::to_string(counts.machine) + ", but " +
                                program + " is for machine " + std::to_string(machine));
    if (counts.build_id != build_id) {
        const auto shown = [](const std::string& id) {
            // An empty ID is shown as `none`, since its hex text would leave a gap in the message.
            return id.empty() ? std::string("none") : hex(id);
        };
        throw Failure(name, "build-ID mismatch: the counts are from the build " +
                                shown(counts.build_id) + ", " + program + " is the build " +
                                shown(build_id) + " (a counts file from another build)");
    }
}

} // namespace tlac
