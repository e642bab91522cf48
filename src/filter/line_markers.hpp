// GNU as line markers: `# L "FILE"` sets the file and number of the next line. tlac follows the
// markers in its input (cpp's) and writes its own before each line that it inserts, so that the
// assembler's line table stays that of the original source.
#pragma once

#include "byte_string.hpp"
#include "output_buffer.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace tlac {

// `name` as the text between the quotes of a GNU as string: `"` and `\` escaped, and every byte
// outside printable ASCII as three octal digits, so that no byte of the name can end the line.
// False when the memory cannot be had.
bool as_string_text(std::string_view name, ByteString& text);

struct InputMarker {
    std::uint64_t line;
    std::string_view file; // between the quotes, as written (already in as string syntax)
};

// A line marker as GNU as reads one at the start of a line: `#`, blanks, a number other than 0
// (as ignores line 0), blanks, a quoted file name, then only blank-separated digits (cpp's
// flags). A stripped line.
std::optional<InputMarker> parse_input_marker(std::string_view line);

// Whether GNU as may number the line after this one otherwise than by its markers: the end of a
// repeated body (`.endr`: its markers were replayed) or of a macro (`.endm`), and the end of text
// that a conditional may have skipped (`.else`, `.elseif`, `.endif`: skipped markers are
// ignored). The line after it gets a marker of its own.
bool renumbers_next_line(std::string_view line);

// The file and number of the input line being written, and the markers that keep them.
class LinePosition {
  public:
    // Only when the name is known to fit in memory; `file_text` is in as string syntax.
    explicit LinePosition(ByteString file_text) : file_(std::move(file_text)) {}

    // A line of the input begins; a marker line among them sets the position of the next one.
    // False when memory for a new file name cannot be had.
    bool next_line(std::string_view line);
    // `# L "FILE"` for the line being written; nothing before the first line (as ignores 0).
    void write_marker(OutputBuffer& output) const;
    // The same for the next input line.
    void write_next_marker(OutputBuffer& output) const;

  private:
    void write(OutputBuffer& output, std::uint64_t number) const;

    ByteString file_;
    std::uint64_t current_ = 0; // the number of the line being written
    std::uint64_t next_ = 1;    // the number that the next input line gets
};

} // namespace tlac
