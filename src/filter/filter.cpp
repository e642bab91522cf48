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

void lack(FilterStatus& status, std::string_view what) {
    status.memory_error = ENOMEM;
    status.lacking = what;
}

// A debug line, " NAME\n", zero-padded so that 16 bytes may be read from its start; with
// `even_empty` false, an empty name gives an empty line. Null storage where memory is short.
struct DebugLine {
    Bytes storage;
    std::string_view text;
};

DebugLine make_debug_line(std::string_view name, bool even_empty) {
    const std::size_t size = name.empty() && !even_empty ? 0 : name.size() + 2;
    const std::size_t padded = std::max<std::size_t>(size, 16);
    DebugLine line{allocate_bytes(padded), {}};
    if (char* const bytes = line.storage.get()) {
        std::memset(bytes, 0, padded);
        if (size != 0) {
            bytes[0] = ' ';
            std::copy(name.begin(), name.end(), bytes + 1);
            bytes[size - 1] = '\n';
        }
        line.text = {bytes, size};
    }
    return line;
}

// Reads the input to its end into BLOCK, BLOCK_SIZE bytes at most at a time, and hands each
// read to USE, which returns false to stop; a read error stops too, kept in `status`, and so do
// a failed output and memory that ran out. False when USE stopped it.
template <typename Use>
bool read_blocks(Reader& input, char* block, std::size_t block_size, const LineContext& context,
                 FilterStatus& status, Use use) {
    while (!context.output.failed() && !context.out_of_memory) {
        const IoResult got = input.read(block, block_size);
        if (got.error != 0) {
            status.read_error = got.error;
            break;
        }
        if (got.count == 0) {
            break;
        }
        if (!use(std::string_view(block, got.count))) {
            return false;
        }
    }
    return true;
}

// The classic run, and --labels and --it-blocks: a block at a time, most lines in 64-byte
// pieces, the line that a block ends inside held open.
void filter_stream(Reader& input, char* block, std::size_t block_size, LineContext& context,
                   const FilterSettings& settings, FilterStatus& status) {
    OutputBuffer& out = context.output;
    if (settings.prelude) {
        out.put(*settings.prelude);
        out.put('\n');
    }
    OpenLine open_line;
    const bool assembler = settings.labels || settings.it_blocks;
    read_blocks(input, block, block_size, context, status, [&](std::string_view got) {
        std::memset(block + got.size(), 0, BLOCK_PADDING);
        if (assembler) {
            filter_block<true>(context, open_line, got);
        } else {
            filter_block<false>(context, open_line, got);
        }
        return true;
    });
    if (context.out_of_memory) {
        // What was decided is written; the undecided start of the line cannot be.
        lack(status, "start of a line held for -f");
        return;
    }
    if (open_line.is_open() && !out.failed()) {
        open_line.finish(context); // a last line without a line feed
    }
    if (context.it_block.open()) {
        write_debug_line(context); // a block cut short: after its last instruction
    }
    if (status.read_error == 0) {
        // Left out after a read error, so that a truncated output does not pass for a whole one.
        write_include_line(out, settings.include_part1, settings.include_part2,
                           settings.quote_double, settings.quote_single);
    }
}

// --before, --leaders, --line-markers and --guard: a line at a time, each one whole. False
// where memory for the whole input of --guard ran out: the run ends there, as it is.
bool place_lines(Reader& input, char* block, std::size_t block_size, LineContext& context,
                 LinePlacer& placer, const FilterSettings& settings, FilterStatus& status) {
    OutputBuffer& out = context.output;
    placer.start(context, settings.prelude);
    ByteString carry;
    if (settings.guard) {
        // The whole input first: what a line gets may depend on lines after it.
        ByteString whole;
        if (!read_blocks(input, block, block_size, context, status,
                         [&](std::string_view got) { return whole.append(got); })) {
            lack(status, "whole input for --guard");
            return false;
        }
        if (status.read_error == 0) {
            placer.guard(guard_plan(whole.view(), settings.comment_char, settings.architecture));
            place_block(context, placer, carry, whole.view());
        }
    } else {
        read_blocks(input, block, block_size, context, status, [&](std::string_view got) {
            std::memset(block + got.size(), 0, BLOCK_PADDING);
            place_block(context, placer, carry, got);
            return true;
        });
    }
    if (!context.out_of_memory && !carry.empty() && !out.failed()) {
        placer.write_line(context, strip_line_end(carry)); // a last line without a line feed
    }
    if (context.out_of_memory) {
        lack(status, "line held whole");
        return true;
    }
    placer.finish(context, status.read_error == 0);
    if (status.read_error == 0) {
        write_include_line(out, settings.include_part1, settings.include_part2,
                           settings.quote_double, settings.quote_single);
    }
    return true;
}

} // namespace

FilterSettings with_implications(FilterSettings settings) {
    // Block leaders need the instruction after a label traced, or its block would go uncounted.
    settings.labels = settings.labels || settings.leaders;
    settings.before = settings.before || settings.leaders;
    return settings;
}

FilterStatus filter_source(Reader& input, Writer& output, const FilterSettings& settings,
                           BufferSizes sizes) {
    FilterStatus status;
    std::size_t block_size = sizes.read_block != 0 ? sizes.read_block : 1;
    std::size_t write_size = sizes.write_buffer != 0 ? sizes.write_buffer : 1;
    // Where memory is short the buffers shrink: the output does not depend on their sizes.
    const auto storage = allocate_up_to(block_size, std::min(block_size, SMALLEST_BUFFER_SIZE),
                                        BLOCK_FRONT + BLOCK_PADDING);
    if (!storage) {
        lack(status, "read buffer");
        return status;
    }
    // The front must never read as a CR; the back is cleared after each read. The block itself
    // is only read where a read has filled it.
    std::memset(storage.get(), 0, BLOCK_FRONT);
    char* const block = storage.get() + BLOCK_FRONT;
    auto out_storage =
        allocate_up_to(write_size, std::min(write_size, SMALLEST_BUFFER_SIZE), OutputBuffer::SLACK);
    if (!out_storage) {
        lack(status, "output buffer");
        return status;
    }
    OutputBuffer out(output, std::move(out_storage), write_size);
    const DebugLine debug_line = make_debug_line(settings.debug_name, true);
    const DebugLine dead_line = make_debug_line(settings.flags_dead_name, false);
    if (!debug_line.storage || !dead_line.storage) {
        lack(status, "debug line");
        return status;
    }
    const LineRules rules{settings.comment_char, settings.ignore_char, settings.labels,
                          settings.it_blocks, settings.architecture};
    LineContext context{
        out, debug_line.text, dead_line.text, settings.debug_name, rules, {}, settings.debug_first,
        {}};
    for (unsigned b = 0; b < context.excluding.size(); ++b) {
        context.excluding[b] =
            is_excluding_byte(static_cast<char>(b), settings.comment_char, settings.ignore_char);
    }

    if (!settings.before && !settings.line_markers && !settings.guard) {
        filter_stream(input, block, block_size, context, settings, status);
    } else {
        std::optional<LinePosition> position;
        if (settings.line_markers) {
            ByteString name;
            if (!as_string_text(*settings.line_markers, name)) {
                lack(status, "line markers");
                return status;
            }
            position.emplace(std::move(name));
        }
        LinePlacer placer(Placement{settings.before, settings.leaders, settings.line_facts,
                                    settings.free_registers, settings.flow, settings.placed_lines},
                          std::move(position));
        if (!place_lines(input, block, block_size, context, placer, settings, status)) {
            return status;
        }
    }
    out.finish();
    status.write_error = out.error();
    return status;
}

} // namespace tlac
