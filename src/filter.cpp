#include "filter.hpp"

#include "byte_scan.hpp"
#include "line_context.hpp"
#include "open_line.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace tlac {

std::string_view strip_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.remove_suffix(1);
    }
    return line;
}

bool is_instruction_line(std::string_view line, char comment_char, char ignore_char) {
    if (line.size() < 2 || !is_blank(line[0])) {
        return false;
    }
    std::size_t pos = 1;
    while (pos + 1 < line.size() && is_blank(line[pos])) {
        ++pos;
    }
    return !is_excluding_byte(line[pos], comment_char, ignore_char);
}

void write_debug_line(OutputBuffer& output, std::string_view debug_name) {
    output.put(' ');
    output.put(debug_name);
    output.put('\n');
}

namespace {

// Bytes after a block that the scans and the 64-byte line copies may read, and zero bytes
// before it, so that the byte before a line is never a CR.
constexpr std::size_t BLOCK_PADDING = 64;
constexpr std::size_t BLOCK_FRONT = 16;
static_assert(BLOCK_PADDING >= LINE_FEED_SPAN);

// A whole line, `raw` up to and including its line feed.
void write_line(LineContext& context, std::string_view raw) {
    const std::string_view line = strip_line_end(raw);
    const bool instruction = is_instruction_line(line, context.comment_char, context.ignore_char);
    if (instruction && context.debug_first) {
        write_debug_line(context.output, context.debug_name);
        context.debug_first = false;
    }
    if (line.size() + 1 == raw.size()) {
        context.output.put(raw); // already ends in a lone line feed
    } else {
        context.output.put(line);
        context.output.put('\n');
    }
    if (instruction) {
        write_debug_line(context.output, context.debug_name);
        context.debug_first = false;
    }
}

// Count of blanks at the start of `line`; the line ends in a line feed, which stops the count.
std::size_t leading_blanks(const char* line) {
    std::size_t n = leading_blanks16(line);
    if (n == 16) [[unlikely]] {
        while (is_blank(line[n])) {
            ++n;
        }
    }
    return n;
}

// Writes the complete lines of `block` from `line` on, with their debug lines, and returns the
// start of the line that the block ends inside.
//
// The block is scanned 64 bytes at a time. Before the lines that end in a piece are written,
// the output buffer is made to hold the most they can need, so that the common line (at most
// 64 bytes, no run of CRs at its end) is written without a check and without unpredictable
// branches: it is copied in one 64-byte piece, a debug line is always stored after it, and the
// cursor moves past the debug line only after an instruction line. The rest go through
// write_line.
const char* filter_lines(LineContext& context, std::string_view block, const char* line) {
    const char* const base = block.data();
    OutputBuffer& out = context.output;
    const std::size_t debug_size = context.debug_line.size();
    const bool short_debug = debug_size <= 16;
    const std::size_t piece_need = LINE_FEED_SPAN * (LINE_FEED_SPAN + 1 + debug_size);
    // Locals, so that the stores into the output buffer do not force them to be reloaded.
    std::array<char, 16> debug16;
    std::memcpy(debug16.data(), context.debug_line.data(), debug16.size());

    char* o = out.cursor();
    std::size_t chunk = static_cast<std::size_t>(line - base) & ~(LINE_FEED_SPAN - 1);
    std::uint64_t feeds =
        line_feed_mask(base + chunk) & (~std::uint64_t{0} << (line - base - chunk));
    for (;;) {
        if (feeds != 0 && (context.debug_first || out.room_from(o) < piece_need)) {
            out.advance_to(o);
            if (out.room() < piece_need && out.capacity() >= piece_need) {
                out.flush();
            }
            if (context.debug_first || out.room() < piece_need) {
                for (; feeds != 0; feeds &= feeds - 1) {
                    const char* const lf = base + chunk + std::countr_zero(feeds);
                    write_line(context, {line, static_cast<std::size_t>(lf + 1 - line)});
                    line = lf + 1;
                }
            }
            o = out.cursor();
        }
        for (; feeds != 0; feeds &= feeds - 1) {
            const char* const lf = base + chunk + std::countr_zero(feeds);
            const std::size_t length = static_cast<std::size_t>(lf - line);
            // One CR before the line feed is dropped here; a run of them takes write_line.
            // The bytes before a line are a line feed or the block's front padding, never CRs.
            const bool cr = lf[-1] == '\r';
            const std::size_t kept = length - cr;
            // Blanks stop at the CRs, so the scan ends on the first non-blank byte or the last.
            const std::size_t blanks = leading_blanks(line);
            const std::size_t stop = std::min(blanks, kept - 1);
            const bool instruction = (kept >= 2) & (blanks != 0) &
                                     !context.excluding[static_cast<unsigned char>(line[stop])];
            if ((kept > LINE_FEED_SPAN) | (cr & (lf[-2] == '\r'))) [[unlikely]] {
                out.advance_to(o);
                write_line(context, {line, length + 1});
                if (out.room() < piece_need) {
                    out.flush(); // the piece's other lines were counted on
                }
                o = out.cursor();
            } else {
                // The buffers have slack for what runs past the line.
                std::memcpy(o, line, LINE_FEED_SPAN);
                o[kept] = '\n';
                o += kept + 1;
                if (short_debug) {
                    std::memcpy(o, debug16.data(), debug16.size());
                } else {
                    std::memcpy(o, context.debug_line.data(), debug_size);
                }
                o += debug_size & -std::size_t{instruction};
            }
            line = lf + 1;
        }
        chunk += LINE_FEED_SPAN;
        if (chunk >= block.size()) {
            break;
        }
        feeds = line_feed_mask(base + chunk);
    }
    out.advance_to(o);
    return line;
}

// Writes the lines of one block; the line it ends inside stays open for the next block.
// The block must be followed by BLOCK_PADDING bytes that hold no line feed.
void filter_block(LineContext& context, OpenLine& open_line, std::string_view block) {
    const char* line = block.data();
    const char* const end = line + block.size();
    if (open_line.is_open()) {
        const auto* lf = static_cast<const char*>(std::memchr(line, '\n', block.size()));
        if (lf == nullptr) {
            open_line.feed(context, block);
            return;
        }
        open_line.feed(context, {line, static_cast<std::size_t>(lf - line)});
        open_line.finish(context);
        line = lf + 1;
    }
    if (line != end) {
        line = filter_lines(context, block, line);
    }
    if (line != end) {
        open_line.begin(LINE_BUFFER_SIZE);
        open_line.feed(context, {line, static_cast<std::size_t>(end - line)});
    }
}

} // namespace

FilterStatus filter_source(Reader& input, Writer& output, const FilterSettings& settings,
                           BufferSizes sizes) {
    const std::size_t block_size = sizes.read_block != 0 ? sizes.read_block : 1;
    // Zeroed: the front padding must never read as a CR (the back is cleared after each read).
    const auto storage = std::make_unique<char[]>(BLOCK_FRONT + block_size + BLOCK_PADDING);
    char* const block = storage.get() + BLOCK_FRONT;
    OutputBuffer out(output, sizes.write_buffer != 0 ? sizes.write_buffer : 1);
    std::string debug_line = " ";
    debug_line.append(settings.debug_name);
    debug_line.push_back('\n');
    const std::size_t debug_size = debug_line.size();
    debug_line.resize(std::max<std::size_t>(debug_size, 16));
    LineContext context{out,
                        settings.debug_name,
                        {debug_line.data(), debug_size},
                        settings.comment_char,
                        settings.ignore_char,
                        {},
                        settings.debug_first};
    for (unsigned b = 0; b < context.excluding.size(); ++b) {
        context.excluding[b] =
            is_excluding_byte(static_cast<char>(b), settings.comment_char, settings.ignore_char);
    }
    OpenLine open_line;
    FilterStatus status;

    while (!out.failed()) {
        const IoResult got = input.read(block, block_size);
        if (got.error != 0) {
            status.read_error = got.error;
            break;
        }
        if (got.count == 0) {
            break;
        }
        std::memset(block + got.count, 0, BLOCK_PADDING);
        filter_block(context, open_line, {block, got.count});
    }
    if (open_line.is_open() && !out.failed()) {
        open_line.finish(context); // a last line without a line feed
    }
    if (status.read_error == 0) {
        // Left out after a read error, so that a truncated output does not pass for a whole one.
        write_include_line(out, settings.include_part1, settings.include_part2,
                           settings.quote_double, settings.quote_single);
    }
    out.finish();
    status.write_error = out.error();
    return status;
}

FilterStatus process_source(Reader& input, Writer& output, char comment_char,
                            std::string_view debug_name, char ignore_char,
                            std::string_view include_part1, std::string_view include_part2,
                            bool debug_first, bool quote_double, bool quote_single) {
    const FilterSettings settings{comment_char,  debug_name,  ignore_char,  include_part1,
                                  include_part2, debug_first, quote_double, quote_single};
    return filter_source(input, output, settings, BufferSizes{});
}

} // namespace tlac
