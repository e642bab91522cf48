// A line that runs past the end of a read block. Its bytes are written as they arrive; what
// cannot be decided yet is held back: a count of CRs that may turn out to end the line, and the
// leading blanks while the debug line before the first instruction line may still have to come
// before them.
#pragma once

#include "line_context.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace tlac {

class OpenLine {
  public:
    bool is_open() const { return open_; }

    // Starts a line; `held_capacity` bytes are reserved for held-back blanks.
    void begin(std::size_t held_capacity);

    // The next bytes of the line, without its line feed.
    void feed(LineContext& context, std::string_view bytes);

    // The line feed or the end of the input: writes the line end and any debug lines.
    void finish(LineContext& context);

  private:
    enum class Phase : unsigned char {
        first_byte,     // nothing seen yet
        blanks,         // only blanks so far
        blanks_then_cr, // blanks, then CRs that may or may not end the line
        body,           // classified; the rest is copied
    };

    void decide(LineContext& context, bool instruction);
    void put_leading_blanks(LineContext& context, std::string_view blanks);
    void put_pending_crs(LineContext& context);

    bool open_ = false;
    Phase phase_ = Phase::first_byte;
    bool instruction_ = false;
    std::uint64_t blank_count_ = 0;
    char last_blank_ = ' ';
    std::uint64_t pending_crs_ = 0;
    std::string held_blanks_;
};

} // namespace tlac
