// A line that runs past the end of a read block. Its bytes are written as they arrive; what
// cannot be decided yet is held back: a count of CRs that may turn out to end the line, and the
// start of the line while the debug line before the first instruction line may still have to
// come before it.
#pragma once

#include "held_prefix.hpp"
#include "line_context.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace tlac {

class OpenLine {
  public:
    bool is_open() const { return scanner_.has_value(); }

    void begin(const LineRules& rules);

    // The next bytes of the line, without its line feed. Sets context.out_of_memory when the
    // start of the line cannot be held.
    void feed(LineContext& context, std::string_view bytes);

    // The line feed or the end of the input: writes the line end and any debug lines.
    void finish(LineContext& context);

  private:
    // Bytes known to belong to the line (not a run of CRs that may still end it).
    void put_kept(LineContext& context, std::string_view bytes);
    void put_pending_crs(LineContext& context);

    std::optional<HeadScanner> scanner_;
    std::uint64_t pending_crs_ = 0;
    HeldPrefix held_;
};

} // namespace tlac
