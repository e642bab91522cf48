/*
 * Turns a stream of step lines into blocks of addresses. read_steps fills one buffer from the
 * source, has parse_step check each whole line in it, and moves the unfinished line at the end to
 * the front before the next read. The first line that does not parse goes to bad_line, which
 * throws and so ends the reading.
 */
#include "step_trace.hpp"

#include "counts_file.hpp"
#include "diagnostics.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace tlac {

namespace {

constexpr std::size_t BUFFER_SIZE = 1 << 20;
constexpr std::size_t BLOCK_STEPS = 1 << 14;

// The value of each hex digit by its byte, -1 for every other byte, so that one lookup both checks
// and converts.
struct HexTable {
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
    // Seven bytes of prefix and 1 to 16 digits make 8 to 23; the size is tested first, so memcmp
    // stays within the line. An empty line is refused too.
    if (size < 8 || size > 23 || std::memcmp(line, "step 0x", 7) != 0)
        return false;
    std::uint64_t value = 0;
    for (std::size_t i = 7; i < size; ++i) {
        const int digit = hex_table.value[static_cast<unsigned char>(line[i])];
        if (digit < 0)
            return false;
        // Sixteen digits fill the 64 bits exactly. "1f" gives 1, then 1 << 4 | 15 = 31.
        value = value << 4 | static_cast<unsigned>(digit);
    }
    address = value;
    return true;
}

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

void read_steps(const std::string& name, const ByteSource& source, std::string_view start,
                const std::function<void(const std::uint64_t*, std::size_t)>& block) {
    auto buffer = std::make_unique<char[]>(BUFFER_SIZE);
    std::vector<std::uint64_t> addresses(BLOCK_STEPS);
    std::size_t held = std::min(start.size(), BUFFER_SIZE);
    std::memcpy(buffer.get(), start.data(), held);
    std::uint64_t line_number = 0;
    bool at_end = false;
    while (!at_end) {
        const std::size_t got = source(buffer.get() + held, BUFFER_SIZE - held);
        // Only a read of 0 bytes means the end; a short read just leads to another.
        at_end = got == 0;
        const std::size_t filled = held + got;
        const char* cursor = buffer.get();
        const char* const end = buffer.get() + filled;
        std::size_t used = 0;
        for (;;) {
            const char* newline = static_cast<const char*>(std::memchr(cursor, '\n', end - cursor));
            if (!newline) {
                if (!at_end || cursor == end)
                    break;
                newline = end; // a last line without a line feed
            }
            ++line_number;
            const auto size = static_cast<std::size_t>(newline - cursor);
            if (!parse_step(cursor, size, addresses[used]))
                bad_line(name, line_number, cursor, size);
            // Handing over at a full block keeps `used` a valid index for the next parse_step.
            if (++used == BLOCK_STEPS) {
                block(addresses.data(), used);
                used = 0;
            }
            cursor = newline == end ? end : newline + 1;
        }
        // What this read gave goes out before the next one, even if the block is not full.
        if (used)
            block(addresses.data(), used);
        held = static_cast<std::size_t>(end - cursor);
        // One unfinished line fills the buffer: the next read would have no room, and its 0 bytes
        // would pass for the end. The line is not counted yet, hence the + 1.
        if (held == BUFFER_SIZE)
            bad_line(name, line_number + 1, cursor, held);
        // The unfinished line may overlap its new place, so memcpy would not do.
        std::memmove(buffer.get(), cursor, held);
    }
}

} // namespace tlac
