#include "filter.hpp"

#include "line_context.hpp"
#include "open_line.hpp"

#include <cstring>
#include <memory>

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

// Writes the lines of one block; the line it ends inside stays open for the next block.
void filter_block(LineContext& context, OpenLine& open_line, std::string_view block) {
    const char* p = block.data();
    const char* const end = p + block.size();
    if (open_line.is_open()) {
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', block.size()));
        if (lf == nullptr) {
            open_line.feed(context, block);
            return;
        }
        open_line.feed(context, {p, static_cast<std::size_t>(lf - p)});
        open_line.finish(context);
        p = lf + 1;
    }
    while (p != end) {
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
        if (lf == nullptr) {
            open_line.begin(LINE_BUFFER_SIZE);
            open_line.feed(context, {p, static_cast<std::size_t>(end - p)});
            return;
        }
        write_line(context, {p, static_cast<std::size_t>(lf + 1 - p)});
        p = lf + 1;
    }
}

} // namespace

FilterStatus filter_source(Reader& input, Writer& output, const FilterSettings& settings,
                           BufferSizes sizes) {
    const std::size_t block_size = sizes.read_block != 0 ? sizes.read_block : 1;
    const auto block = std::make_unique_for_overwrite<char[]>(block_size);
    OutputBuffer out(output, sizes.write_buffer != 0 ? sizes.write_buffer : 1);
    LineContext context{out, settings.debug_name, settings.comment_char, settings.ignore_char,
                        settings.debug_first};
    OpenLine open_line;
    FilterStatus status;

    while (!out.failed()) {
        const IoResult got = input.read(block.get(), block_size);
        if (got.error != 0) {
            status.read_error = got.error;
            break;
        }
        if (got.count == 0) {
            break;
        }
        filter_block(context, open_line, {block.get(), got.count});
    }
    if (open_line.is_open() && !out.failed()) {
        open_line.finish(context); // a last line without a line feed
    }
    if (status.read_error == 0) {
        // Left out after a read error, so that a truncated output does not pass for a whole one.
        write_include_line(out, settings.include_part1, settings.include_part2,
                           settings.quote_double, settings.quote_single);
    }
    out.flush();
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
