/*
 * Turns the text of a step trace into addresses: read_steps fills one buffer, cuts it into lines,
 * has parse_step decode each and hands the addresses to the callback in blocks, in trace order. A
 * line that does not parse ends the reading with a Failure from bad_line. Beside the reader stand
 * the hash table that holds a count per address and the search for the bias between run-time and
 * link-time addresses, neither of which read_steps calls itself.
 */
#include "steps.hpp"

#include "counts_file.hpp"
#include "input_file.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace tlac::report {

namespace {

constexpr std::size_t BUFFER_SIZE = 1 << 20;
constexpr std::size_t BLOCK_STEPS = 1 << 14;

struct HexTable {
    // Indexed by an unsigned byte, so 256 entries need no range check; -1 marks a byte that is no
    // hex digit.
    std::array<std::int8_t, 256> value{};
    constexpr HexTable() {
        for (auto& v : value)
            v = -1;
        for (int i = 0; i < 10; ++i)
            value['0' + i] = static_cast<std::int8_t>(i);
        for (int i = 0; i < 6; ++i) {
            value['a' + i] = static_cast<std::int8_t>(10 + i);
            value['A' + i] = static_cast<std::int8_t>(10 + i);
        }
    }
};
constexpr HexTable hex_table;

// "step 0x" and 1 to 16 hex digits, a CR allowed at the end.
bool parse_step(const char* line, std::size_t size, std::uint64_t& address) {
    if (size > 0 && line[size - 1] == '\r')
        --size;
    // The prefix takes 7 bytes, so 8 to 23 bytes leave 1 to 16 digits. The size is tested first,
    // which keeps memcmp inside the line.
    if (size < 8 || size > 23 || std::memcmp(line, "step 0x", 7) != 0)
        return false;
    std::uint64_t value = 0;
    for (std::size_t i = 7; i < size; ++i) {
        const int digit = hex_table.value[static_cast<unsigned char>(line[i])];
        if (digit < 0)
            return false;
        // Sixteen digits fill exactly 64 bits, so nothing is shifted out. For "1f" the value goes
        // from 0 to 1 to 31.
        value = value << 4 | static_cast<unsigned>(digit);
    }
    address = value;
    return true;
}

// Quotes, backslashes and bytes outside printable ASCII are escaped, so the message stays on one
// line whatever the input holds. The limit of 40 is on the escaped text, not on the input bytes.
[[noreturn]] void bad_line(const std::string& name, std::uint64_t number, const char* line,
                           std::size_t size) {
    std::string shown;
    for (std::size_t i = 0; i < size && shown.size() < 40; ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        shown += byte >= 32 && byte < 127 && byte != '"' && byte != '\\'
                     ? std::string(1, static_cast<char>(byte))
                     : "\\x" + hex(std::string_view(line + i, 1));
    }
    if (size > 40)
        shown += "...";
    throw Failure(name + ":" + std::to_string(number),
                  "not a step line: \"" + shown +
                      "\" (a step trace holds lines \"step 0x<hex "
                      "address>\")");
}

} // namespace

void read_steps(InputStream& in, std::string start,
                const std::function<void(const std::uint64_t*, std::size_t)>& block) {
    auto buffer = std::make_unique<char[]>(BUFFER_SIZE);
    std::vector<std::uint64_t> addresses(BLOCK_STEPS);
    std::size_t held = std::min(start.size(), BUFFER_SIZE);
    std::memcpy(buffer.get(), start.data(), held);
    std::uint64_t line_number = 0;
    bool at_end = false;
    while (!at_end) {
        const std::size_t got = in.read(buffer.get() + held, BUFFER_SIZE - held);
        // A read of 0 bytes counts as the end of the stream; one more pass then handles a last
        // line left in the buffer.
        at_end = got == 0;
        const std::size_t filled = held + got;
        const char* cursor = buffer.get();
        const char* const end = buffer.get() + filled;
        std::size_t used = 0;
        for (;;) {
            const char* newline = static_cast<const char*>(std::memchr(cursor, '\n', end - cursor));
            if (!newline) {
                // Before the end of the stream, an unfinished line waits for the next read. At the
                // end, an empty rest means that the trace closed with a line feed or held nothing.
                if (!at_end || cursor == end)
                    break;
                newline = end; // a last line without a line feed
            }
            ++line_number;
            const auto size = static_cast<std::size_t>(newline - cursor);
            // An empty line fails here too, being shorter than 8 bytes. Steps gathered since the
            // last block are then not handed over.
            if (!parse_step(cursor, size, addresses[used]))
                bad_line(in.name(), line_number, cursor, size);
            // The callback must use or copy the addresses before it returns, since the next block
            // overwrites them.
            if (++used == BLOCK_STEPS) {
                block(addresses.data(), used);
                used = 0;
            }
            // An unterminated last line has no line feed to step over, and going on by one would
            // pass the end of the data.
            cursor = newline == end ? end : newline + 1;
        }
        if (used)
            block(addresses.data(), used);
        // The unfinished line moves to the front and the next read appends to it: "step 0x4"
        // followed by "01000" is parsed as 0x401000.
        held = static_cast<std::size_t>(end - cursor);
        // A line that fills the whole buffer leaves no room to read, and the resulting 0 bytes
        // would pass for the end of the stream. It has not been counted yet, hence the + 1.
        if (held == BUFFER_SIZE)
            bad_line(in.name(), line_number + 1, cursor, held);
        std::memmove(buffer.get(), cursor, held);
    }
}

AddressCounts::AddressCounts() : slots_(1024) {}

AddressCounts::Slot& AddressCounts::slot(std::uint64_t address) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = (address * 0x9e3779b97f4a7c15ull) >> 20 & mask;
    for (;;) {
        Slot& slot = slots_[at];
        if (slot.used && slot.address == address)
            return slot;
        if (!slot.used) {
            if ((used_ + 1) * 2 > slots_.size()) {
                grow();
                return this->slot(address);
            }
            slot.used = true;
            slot.address = address;
            ++used_;
            return slot;
        }
        at = (at + 1) & mask;
    }
}

void AddressCounts::grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    // slot() counts each address again as it is put back. The whole Slot is then assigned, so the
    // count, tag and segment survive the move.
    used_ = 0;
    for (const Slot& slot : old) {
        if (slot.used)
            this->slot(slot.address) = slot;
    }
}

bool find_load_bias(const std::vector<std::uint64_t>& sample,
                    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& segments,
                    const std::function<bool(std::uint64_t)>& is_code, std::uint64_t& bias) {
    const auto holds = [&](std::uint64_t address) -> std::optional<std::uint32_t> {
        return is_code(address) ? std::optional<std::uint32_t>(0) : std::nullopt;
    };
    // An ambiguous fit also returns true, with the first of the best candidates in `bias`.
    return fit_load_bias(sample, segments, holds, bias) != BiasFit::none;
}

BiasFit fit_load_bias(const std::vector<std::uint64_t>& sample,
                      const std::vector<std::pair<std::uint64_t, std::uint64_t>>& segments,
                      const std::function<std::optional<std::uint32_t>(std::uint64_t)>& holds,
                      std::uint64_t& bias) {
    if (sample.empty())
        return BiasFit::none;
    constexpr std::uint64_t page = 4096;
    const auto [low, high] = std::minmax_element(sample.begin(), sample.end());
    std::size_t best_score = 0;
    std::size_t best_candidates = 0;
    bool found = false;
    // Up to 256 of the addresses score each candidate: enough to tell code from a trace point.
    const std::size_t stride = (sample.size() + 255) / 256;
    std::vector<std::uint32_t> keys;
    for (const auto& [start, end] : segments) {
        // Every address a - b within [start, end): b in (high - end, low - start].
        if (*low < start || *high - *low >= end - start)
            continue;
        // A small sample in a larger segment leaves several candidates: for 0x1000 to 0x5000 and
        // addresses 0x401100 to 0x401200, they are 0x400000, 0x3ff000, 0x3fe000 and 0x3fd000.
        const std::uint64_t top = (*low - start) / page * page;
        const std::uint64_t floor = *high + 1 > end ? *high + 1 - end : 0;
        for (std::uint64_t candidate = top, tries = 0; candidate >= floor && tries < 4096;
             ++tries) {
            keys.clear();
            for (std::size_t i = 0; i < sample.size(); i += stride) {
                if (const auto key = holds(sample[i] - candidate))
                    keys.push_back(*key);
            }
            // Sorting puts equal keys side by side, so the longest run is the size of the largest
            // group: keys 7, 9, 7 score 2.
            std::sort(keys.begin(), keys.end());
            std::size_t score = 0;
            for (std::size_t i = 0, run = 0; i < keys.size(); ++i) {
                run = i > 0 && keys[i] == keys[i - 1] ? run + 1 : 1;
                score = std::max(score, run);
            }
            if (!found || score > best_score) {
                found = true;
                best_score = score;
                // The count of ties restarts at 0 because the line after this block adds the new
                // best candidate itself.
                best_candidates = 0;
                bias = candidate;
            }
            best_candidates += score == best_score;
            // The candidate is unsigned: taking a page from one below 4096 would wrap to a huge
            // value that still passes the floor test.
            if (candidate < page)
                break;
            candidate -= page;
        }
    }
    if (!found)
        return BiasFit::none;
    return best_score > 0 && best_candidates > 1 ? BiasFit::ambiguous : BiasFit::found;
}

} // namespace tlac::report
