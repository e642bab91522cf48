// The line-at-a-time path of the long options that move or mark debug lines: --before, --leaders
// and --line-markers. Each line comes here whole, so that it can be split after its labels and
// its line markers written around what is inserted.
#pragma once

#include "flow_scan.hpp"
#include "guard.hpp"
#include "line_context.hpp"
#include "line_markers.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tlac {

struct Placement {
    bool before = false;  // the debug line goes before its instruction line
    bool leaders = false; // only before the first instruction of a straight-line block
    // LineFact bits per input line, from a first pass (flow_scan.hpp), or none.
    const std::vector<std::uint8_t>* facts = nullptr;
    // Free register pairs per input line (register_liveness.hpp), or none.
    const std::vector<std::uint16_t>* free_registers = nullptr;
    // --flow-records: each block's record, and which trace points go (flow_scan.hpp); and,
    // for the first run that plans them, where the trace points are.
    const FlowPlan* flow = nullptr;
    std::vector<std::size_t>* placed = nullptr;
};

class LinePlacer {
  public:
    LinePlacer(Placement placement, std::optional<LinePosition> position)
        : placement_(placement), position_(std::move(position)) {}

    // Before the first line: the prelude, if any, and the marker of line 1.
    void start(LineContext& context, std::optional<std::string_view> prelude);
    // One line, stripped of its line end. Sets context.out_of_memory when memory runs out.
    void write_line(LineContext& context, std::string_view line);
    // The input has ended: the debug line of an IT block cut short, and the marker for the
    // include line that comes next.
    void finish(LineContext& context, bool include_line);
    // --guard: guarded[i] for input line i, which then gets no debug line.
    void guard(GuardPlan plan) { plan_ = std::move(plan); }

  private:
    // A line that gets its debug line before it: where its labels end and its instruction
    // starts.
    struct LineParts {
        std::size_t start = 0;
        std::size_t labels_end = std::string_view::npos;
        std::string_view instruction;
        bool code = false;   // an instruction (not a comment) after the labels
        bool blanks = false; // an instruction line of blanks alone
        bool labelled() const { return labels_end != std::string_view::npos; }
    };

    void place(LineContext& context, std::string_view line);
    void place_after(LineContext& context, const LineHead& head, bool guarded,
                     std::string_view line);
    static LineParts split(const LineContext& context, const LineHead& head, std::string_view line);
    bool glue(LineContext& context, const LineHead& head, const LineParts& parts,
              std::string_view line);
    bool keep_together(const LineContext& context, const LineHead& head, const LineParts& parts,
                       std::string_view line);
    bool lead(const LineContext& context, const LineParts& parts, std::string_view line,
              bool wanted);
    void write_before(LineContext& context, const LineParts& parts, std::string_view line);
    bool enter_guard(LineContext& context, const LineHead& head, std::string_view line);
    void close_untraced_range(LineContext& context);
    bool debug_before(LineContext& context, const LineHead& head, std::string_view instruction);
    void mark(LineContext& context);
    void debug(LineContext& context);

    Placement placement_;
    std::optional<LinePosition> position_;
    // The last instruction line was a prefix: the next instruction line belongs to it.
    bool prefixed_ = false;
    // ... by a directive, which holds it only up to a label or another directive.
    bool glued_by_data_ = false;
    // Between a load-exclusive and its store-exclusive.
    bool exclusive_ = false;
    // A label came after the last instruction.
    bool labelled_ = false;
    // --leaders: the next instruction starts a straight-line block.
    bool leader_ = true;
    // --guard: the lines without debug lines, the number of the next line, and whether the
    // last instruction line was one of them.
    GuardPlan plan_;
    std::size_t line_number_ = 0;
    bool in_guard_ = false;
    // An untraced range (guard.hpp) is begun and not yet ended.
    bool range_open_ = false;
    // The input line being placed, from 0.
    std::size_t line_ = 0;
    std::uint16_t free_pair() const {
        return placement_.free_registers && line_ < placement_.free_registers->size()
                   ? (*placement_.free_registers)[line_]
                   : 0;
    }
    std::uint8_t fact() const {
        return placement_.facts && line_ < placement_.facts->size() ? (*placement_.facts)[line_]
                                                                    : 0;
    }
};

} // namespace tlac
