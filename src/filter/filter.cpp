#include "filter.hpp"

#include "byte_scan.hpp"
#include "byte_string.hpp"
#include "guard.hpp"
#include "line_context.hpp"
#include "memory.hpp"
#include "open_line.hpp"
#include "placement.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

namespace tlac {

void write_debug_line(LineContext& context) {
    context.output.put(context.debug_line);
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
    const LineHead head = scan_line(context.rules, line);
    if (head.instruction && context.debug_first) {
        write_debug_line(context);
        context.debug_first = false;
    }
    if (line.size() + 1 == raw.size()) {
        context.output.put(raw); // already ends in a lone line feed
    } else {
        context.output.put(line);
        context.output.put('\n');
    }
    if (debug_after(context, head)) {
        write_debug_line(context);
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
template <bool Assembler>
const char* filter_lines(LineContext& context, std::string_view block, const char* line) {
    const char* const base = block.data();
    OutputBuffer& out = context.output;
    const std::size_t debug_size = context.debug_line.size();
    const bool short_debug = debug_size <= 16;
    const bool watch_labels = context.rules.labels;
    const bool watch_it = context.rules.it_blocks;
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
                bool debug = instruction;
                if constexpr (Assembler) {
                    // Only a column-1 line that may start with a label, or an instruction line
                    // that may open or be inside an IT block, needs a closer look.
                    // Without branches: whether a line is indented or an instruction line
                    // follows no pattern that a predictor could learn.
                    const bool open = context.it_block.open();
                    const bool label = watch_labels & is_symbol_byte(line[0]);
                    const bool closer =
                        ((blanks == 0) & label) |
                        (instruction & watch_it & (open | ((line[stop] | 0x20) == 'i')));
                    if (closer) [[unlikely]] {
                        debug = debug_after(context, scan_line(context.rules, {line, kept}));
                    }
                }
                o += debug_size & -std::size_t{debug};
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
// Kept out of line, each form on its own, so that the inner loop is compiled by itself.
template <bool Assembler>
[[gnu::noinline]] void filter_block(LineContext& context, OpenLine& open_line,
                                    std::string_view block) {
    const char* line = block.data();
    const char* const end = line + block.size();
    if (open_line.is_open()) {
        const auto* lf = static_cast<const char*>(std::memchr(line, '\n', block.size()));
        if (lf == nullptr) {
            open_line.feed(context, block);
            return;
        }
        open_line.feed(context, {line, static_cast<std::size_t>(lf - line)});
        if (context.out_of_memory) {
            return;
        }
        open_line.finish(context);
        line = lf + 1;
    }
    if (line != end) {
        line = filter_lines<Assembler>(context, block, line);
    }
    if (line != end) {
        open_line.begin(context.rules);
        open_line.feed(context, {line, static_cast<std::size_t>(end - line)});
    }
}

// The line-at-a-time path: each line whole, the one that runs past the block held in `carry`.
void place_block(LineContext& context, LinePlacer& placer, ByteString& carry,
                 std::string_view block) {
    while (!block.empty() && !context.out_of_memory) {
        const auto* lf = static_cast<const char*>(std::memchr(block.data(), '\n', block.size()));
        const std::size_t length =
            lf != nullptr ? static_cast<std::size_t>(lf - block.data()) : block.size();
        const std::string_view piece = block.substr(0, length);
        if ((lf == nullptr || !carry.empty()) && !carry.append(piece)) {
            context.out_of_memory = true;
            return;
        }
        if (lf == nullptr) {
            return;
        }
        placer.write_line(context, strip_line_end(carry.empty() ? piece : carry.view()));
        carry.clear();
        block.remove_prefix(length + 1);
    }
}

} // namespace

FilterStatus filter_source(Reader& input, Writer& output, const FilterSettings& settings,
                           BufferSizes sizes) {
    FilterStatus status;
    const auto lack = [&status](std::string_view what) {
        status.memory_error = ENOMEM;
        status.lacking = what;
        return status;
    };
    std::size_t block_size = sizes.read_block != 0 ? sizes.read_block : 1;
    std::size_t write_size = sizes.write_buffer != 0 ? sizes.write_buffer : 1;
    // Where memory is short the buffers shrink: the output does not depend on their sizes.
    const auto storage = allocate_up_to(block_size, std::min(block_size, SMALLEST_BUFFER_SIZE),
                                        BLOCK_FRONT + BLOCK_PADDING);
    if (!storage) {
        return lack("read buffer");
    }
    // The front must never read as a CR; the back is cleared after each read. The block itself
    // is only read where a read has filled it.
    std::memset(storage.get(), 0, BLOCK_FRONT);
    char* const block = storage.get() + BLOCK_FRONT;
    auto out_storage =
        allocate_up_to(write_size, std::min(write_size, SMALLEST_BUFFER_SIZE), OutputBuffer::SLACK);
    if (!out_storage) {
        return lack("output buffer");
    }
    OutputBuffer out(output, std::move(out_storage), write_size);

    // The debug line, padded so that 16 bytes may be read from it.
    const std::size_t debug_size = settings.debug_name.size() + 2;
    const auto debug_storage = allocate_bytes(std::max<std::size_t>(debug_size, 16));
    if (!debug_storage) {
        return lack("debug line");
    }
    char* const debug_line = debug_storage.get();
    std::memset(debug_line, 0, std::max<std::size_t>(debug_size, 16));
    debug_line[0] = ' ';
    std::copy(settings.debug_name.begin(), settings.debug_name.end(), debug_line + 1);
    debug_line[debug_size - 1] = '\n';

    // Block leaders need the instruction after a label traced, or its block would go uncounted.
    const LineRules rules{settings.comment_char, settings.ignore_char,
                          settings.labels || settings.leaders, settings.it_blocks};
    // The same for --flags-dead.
    const std::size_t dead_size =
        settings.flags_dead_name.empty() ? 0 : settings.flags_dead_name.size() + 2;
    const auto dead_storage = allocate_bytes(std::max<std::size_t>(dead_size, 16));
    if (!dead_storage) {
        return lack("debug line");
    }
    char* const dead_line = dead_storage.get();
    std::memset(dead_line, 0, std::max<std::size_t>(dead_size, 16));
    if (dead_size) {
        dead_line[0] = ' ';
        std::copy(settings.flags_dead_name.begin(), settings.flags_dead_name.end(), dead_line + 1);
        dead_line[dead_size - 1] = '\n';
    }
    LineContext context{
        out, {debug_line, debug_size}, {dead_line, dead_size}, rules, {}, settings.debug_first, {}};
    for (unsigned b = 0; b < context.excluding.size(); ++b) {
        context.excluding[b] =
            is_excluding_byte(static_cast<char>(b), settings.comment_char, settings.ignore_char);
    }
    const bool assembler = settings.labels || settings.it_blocks;
    OpenLine open_line;
    const bool placing =
        settings.before || settings.leaders || settings.line_markers || settings.guard;
    std::optional<LinePlacer> placer;
    ByteString carry;
    if (placing) {
        std::optional<LinePosition> position;
        if (settings.line_markers) {
            ByteString name;
            if (!as_string_text(*settings.line_markers, name)) {
                return lack("line markers");
            }
            position.emplace(std::move(name));
        }
        placer.emplace(Placement{settings.before || settings.leaders, settings.leaders,
                                 settings.line_facts, settings.flow, settings.placed_lines},
                       std::move(position));
    }

    if (placer) {
        placer->start(context, settings.prelude);
    } else if (settings.prelude) {
        out.put(*settings.prelude);
        out.put('\n');
    }
    // --guard reads the whole input first: what a line gets may depend on lines after it.
    ByteString whole;
    while (settings.guard && !out.failed() && !context.out_of_memory) {
        const IoResult got = input.read(block, block_size);
        if (got.error != 0) {
            status.read_error = got.error;
            break;
        }
        if (got.count == 0) {
            break;
        }
        if (!whole.append({block, got.count})) {
            return lack("whole input for --guard");
        }
    }
    if (settings.guard && placer && status.read_error == 0) {
        placer->guard(guard_plan(whole.view(), settings.comment_char));
        place_block(context, *placer, carry, whole.view());
    }
    while (!settings.guard && !out.failed() && !context.out_of_memory) {
        const IoResult got = input.read(block, block_size);
        if (got.error != 0) {
            status.read_error = got.error;
            break;
        }
        if (got.count == 0) {
            break;
        }
        std::memset(block + got.count, 0, BLOCK_PADDING);
        if (placer) {
            place_block(context, *placer, carry, {block, got.count});
        } else if (assembler) {
            filter_block<true>(context, open_line, {block, got.count});
        } else {
            filter_block<false>(context, open_line, {block, got.count});
        }
    }
    if (context.out_of_memory) {
        // What was decided is written; the undecided start of the line cannot be.
        lack(placer ? "line held whole" : "start of a line held for -f");
    } else if (placer) {
        if (!carry.empty() && !out.failed()) {
            placer->write_line(context, strip_line_end(carry)); // a last line without a line feed
        }
        if (context.out_of_memory) {
            lack("line held whole");
        } else {
            placer->finish(context, status.read_error == 0);
            if (status.read_error == 0) {
                write_include_line(out, settings.include_part1, settings.include_part2,
                                   settings.quote_double, settings.quote_single);
            }
        }
    } else {
        if (open_line.is_open() && !out.failed()) {
            open_line.finish(context); // a last line without a line feed
        }
        if (context.it_block.open()) {
            write_debug_line(context); // a block cut short: after its last instruction
        }
        if (status.read_error == 0) {
            // Left out after a read error, so that a truncated output does not pass for a whole
            // one.
            write_include_line(out, settings.include_part1, settings.include_part2,
                               settings.quote_double, settings.quote_single);
        }
    }
    out.finish();
    status.write_error = out.error();
    return status;
}

} // namespace tlac
