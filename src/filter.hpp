// The line filter: copies assembly source and writes a debug line after every instruction line,
// then the include line.
#pragma once

#include "io.hpp"
#include "output_buffer.hpp"

#include <cstddef>
#include <string_view>

namespace tlac {

// The historical line buffer of the tool; lines are no longer bounded by it.
inline constexpr std::size_t LINE_BUFFER_SIZE = 256;

inline constexpr std::size_t DEFAULT_READ_BLOCK_SIZE = 128 * 1024;
inline constexpr std::size_t DEFAULT_WRITE_BUFFER_SIZE = 128 * 1024;

struct FilterSettings {
    char comment_char = '@';
    std::string_view debug_name = "DEBUG_CODE";
    char ignore_char = '.';
    std::string_view include_part1;
    std::string_view include_part2;
    bool debug_first = false;
    bool quote_double = false;
    bool quote_single = false;
};

struct BufferSizes {
    std::size_t read_block = DEFAULT_READ_BLOCK_SIZE;
    std::size_t write_buffer = DEFAULT_WRITE_BUFFER_SIZE;
};

// How a run ended: errno-style codes, zero when that side never failed.
struct FilterStatus {
    int read_error = 0;
    int write_error = 0;
    bool ok() const { return read_error == 0 && write_error == 0; }
};

// The line without the run of CR and LF bytes at its end.
std::string_view strip_line_end(std::string_view line);

inline bool is_blank(char byte) {
    return byte == ' ' || byte == '\t';
}

// True when `byte` is the comment or the ignore character. The zero byte never is one, so an
// empty -c or -i value turns that kind of line off.
inline bool is_excluding_byte(char byte, char comment_char, char ignore_char) {
    return byte != '\0' && (byte == comment_char || byte == ignore_char);
}

// An indented line whose first non-blank byte (or, for an all-blank line, its last byte) is
// neither the comment nor the ignore character. Lines shorter than two bytes never are.
bool is_instruction_line(std::string_view line, char comment_char, char ignore_char);

void write_debug_line(OutputBuffer& output, std::string_view debug_name);

void write_include_line(OutputBuffer& output, std::string_view include_part1,
                        std::string_view include_part2, bool quote_double, bool quote_single);

// Filters the whole input with the default buffer sizes. A read error stops the input where it
// failed and leaves out the include line; a write error stops the run at once.
FilterStatus process_source(Reader& input, Writer& output, char comment_char,
                            std::string_view debug_name, char ignore_char,
                            std::string_view include_part1, std::string_view include_part2,
                            bool debug_first, bool quote_double, bool quote_single);

// The same with buffer sizes of the caller's choosing; the output does not depend on them.
FilterStatus filter_source(Reader& input, Writer& output, const FilterSettings& settings,
                           BufferSizes sizes);

} // namespace tlac
