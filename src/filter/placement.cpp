#include "placement.hpp"

#include "block_rules.hpp"
#include "flow_scan.hpp"
#include "guard.hpp"
#include "register_liveness.hpp"

#include <algorithm>

namespace tlac {

namespace {

void put_number(OutputBuffer& output, unsigned n) {
    if (n >= 10) {
        output.put(static_cast<char>('0' + n / 10));
    }
    output.put(static_cast<char>('0' + n % 10));
}

// " DEBUG_NAME_FREE R, S": the trace point that may take registers R and S.
void write_free_line(LineContext& context, std::uint16_t pair) {
    context.output.put(' ');
    context.output.put(context.debug_name);
    context.output.put(std::string_view("_FREE "));
    put_number(context.output, pair_first(pair));
    context.output.put(std::string_view(", "));
    put_number(context.output, pair_second(pair));
    context.output.put('\n');
}

} // namespace

void LinePlacer::mark(LineContext& context) {
    if (position_) {
        position_->write_marker(context.output);
    }
}

// Each inserted line is charged to the line being written by a marker just before it.
void LinePlacer::debug(LineContext& context) {
    mark(context);
    write_debug_line(context);
}

// The first line gets a marker, so that the lines before the first inserted one name the file
// too; it comes after the prelude, since as ignores a marker for line 0 and forgets one just
// before an `.include` once the included file ends.
void LinePlacer::start(LineContext& context, std::optional<std::string_view> prelude) {
    if (prelude) {
        context.output.put(*prelude);
        context.output.put('\n');
    }
    if (position_) {
        position_->write_next_marker(context.output);
    }
}

bool LinePlacer::debug_before(LineContext& context, const LineHead& head,
                              std::string_view instruction) {
    if (!head.instruction) {
        return false;
    }
    bool debug = !context.rules.it_blocks || context.it_block.debug_before(head);
    // Nothing may come between a prefix and its instruction, not even at a line of blanks or a
    // line of labels.
    debug = debug && !prefixed_;
    if (!instruction.empty()) {
        prefixed_ = glues_next(instruction, context.rules.comment_char, context.rules.architecture);
        glued_by_data_ = false;
    }
    return debug;
}

void LinePlacer::write_line(LineContext& context, std::string_view line) {
    if (!position_) {
        place(context, line);
        ++line_;
        return;
    }
    if (!position_->next_line(line)) {
        context.out_of_memory = true;
        return;
    }
    place(context, line);
    ++line_;
    if (renumbers_next_line(line)) {
        position_->write_next_marker(context.output);
    }
}

// --guard: an untraced instruction line is told to the kit first, and so is the first traced
// one after it, and the end of an untraced macro body, which may be expanded in traced code.
bool LinePlacer::enter_guard(LineContext& context, const LineHead& head, std::string_view line) {
    const std::size_t number = line_number_++;
    if (number >= plan_.untraced.size()) {
        return false;
    }
    const bool guarded = plan_.untraced[number];
    if (const GuardNote note = plan_.notes[number]; note != GuardNote::none) {
        mark(context);
        if (note == GuardNote::checked_table_jump) {
            context.output.put(TABLE_CHECKED_LINE);
        } else {
            // .org backwards, an error, where the entry is out of the range that sxtb
            // (sxth) reads; a comparison that holds is -1. (A value out of a .byte's range
            // is only a warning where as knows it at once.)
            const bool bytes = note == GuardNote::byte_entry;
            const std::string_view entry = entry_operand(line);
            const std::string label = ".Ltlac_entry" + std::to_string(number);
            context.output.put("\t.pushsection .tlac_reach, \"e\", %progbits\n");
            context.output.put(label);
            context.output.put(":\t.byte\t0\n");
            mark(context); // an error names the entry's line
            context.output.put("\t.org\t");
            context.output.put(label);
            context.output.put(" + 1 - ((((");
            context.output.put(entry);
            context.output.put(bytes ? ") <= 127) & ((" : ") <= 32767) & ((");
            context.output.put(entry);
            context.output.put(bytes ? ") >= -128)) + 1)\n" : ") >= -32768)) + 1)\n");
            context.output.put("\t.popsection\n");
        }
        mark(context);
    }
    const std::string_view text = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
    const bool body_end = text.starts_with(".endm") && (text.size() == 5 || is_blank(text[5]) ||
                                                        text.substr(5).starts_with("acro"));
    // A macro body's range begins and ends within the body, so that each expansion lists its
    // own; a range is never open across a section change.
    const bool body_start = text.starts_with(".macro") && (text.size() == 6 || is_blank(text[6]));
    if (range_open_ &&
        (starts_section(text) || body_start || body_end || (head.instruction && !guarded))) {
        mark(context);
        close_untraced_range(context);
    }
    if ((head.instruction && guarded) || ((head.instruction || body_end) && in_guard_)) {
        const bool on = head.instruction && guarded;
        mark(context);
        context.output.put(on ? GUARD_ON_LINE : GUARD_OFF_LINE);
        if (on && !range_open_) {
            context.output.put(UNTRACED_BEGIN_LINE);
            range_open_ = true;
        }
        mark(context);
        in_guard_ = on;
    }
    return guarded;
}

void LinePlacer::close_untraced_range(LineContext& context) {
    context.output.put(UNTRACED_END_LINES);
    range_open_ = false;
}

// Without --before: the line as it is, the debug line after it (or, for -f, before it).
[[gnu::always_inline]] inline void LinePlacer::place_after(LineContext& context,
                                                           const LineHead& head, bool guarded,
                                                           std::string_view line) {
    if (head.instruction && context.debug_first && !guarded) {
        // Charged to the line that it precedes, which then gets its own number back.
        debug(context);
        mark(context);
        context.debug_first = false;
    }
    context.output.put(line);
    context.output.put('\n');
    if (debug_after(context, head) && !guarded) {
        debug(context);
        context.debug_first = false;
    }
}

// Where the instruction starts: after the blanks, then after any labels, which stay in front
// of the debug line. The helpers of place() are inlined into it: they run for every line.
[[gnu::always_inline]] inline LinePlacer::LineParts
LinePlacer::split(const LineContext& context, const LineHead& head, std::string_view line) {
    LineParts parts;
    const std::size_t first = head.instruction ? line.find_first_not_of(" \t") : 0;
    // scan_line tells blanks alone only where IT blocks are watched.
    parts.blanks = head.instruction && first == std::string_view::npos;
    std::size_t start = 0;
    if (head.instruction && !parts.blanks) {
        start = first;
        if (const std::size_t after = after_labels(line.substr(start));
            after != std::string_view::npos) {
            start += after;
            parts.labels_end = start;
            while (is_blank(line[parts.labels_end - 1])) {
                --parts.labels_end;
            }
        }
        parts.code =
            start < line.size() &&
            !is_excluding_byte(line[start], context.rules.comment_char, context.rules.ignore_char);
    }
    parts.start = start;
    parts.instruction = line.substr(start);
    return parts;
}

// Prefixes, and directives whose bytes prefix the next instruction: whether a debug line may
// come before this one, and whether the next line is held to it.
[[gnu::always_inline]] inline bool LinePlacer::glue(LineContext& context, const LineHead& head,
                                                    const LineParts& parts, std::string_view line) {
    if (glued_by_data_ && parts.labelled()) {
        prefixed_ = false; // bytes before a label are data
        glued_by_data_ = false;
    }
    const bool allowed =
        debug_before(context, head, parts.code ? parts.instruction : std::string_view());
    if (!head.instruction) {
        // A directive that emits prefix bytes or marks the next instruction holds it too, as
        // long as only comments and safe directives come between them: bytes before a label or
        // another section are data.
        const std::size_t text = line.find_first_not_of(" \t");
        if (text != std::string_view::npos &&
            is_glue_directive(line.substr(text), context.rules.comment_char)) {
            prefixed_ = true;
            glued_by_data_ = true;
        } else if (glued_by_data_ && breaks_block(line, context.rules.comment_char)) {
            prefixed_ = false;
            glued_by_data_ = false;
        }
    }
    return allowed;
}

// Labels since the last instruction must stay at an instruction that computes with its own
// address, and nothing may come between a load-exclusive and its store-exclusive: whether a
// debug line may come before this line as far as they go.
[[gnu::always_inline]] inline bool LinePlacer::keep_together(const LineContext& context,
                                                             const LineHead& head,
                                                             const LineParts& parts,
                                                             std::string_view line) {
    bool allowed = true;
    const bool labelled = labelled_ || parts.labelled();
    if (parts.code) {
        allowed = !(labelled && stays_at_label(parts.instruction, context.rules.comment_char,
                                               context.rules.architecture));
        labelled_ = false;
    } else if (parts.labelled()) {
        labelled_ = true;
    } else if (!head.instruction) {
        const std::size_t text = line.find_first_not_of(" \t");
        labelled_ = labelled_ || (text != std::string_view::npos &&
                                  after_labels(line.substr(text)) != std::string_view::npos);
    }
    // A label ends the sequence too, for a load-exclusive that has no store (ARM reads 64 bits
    // atomically with ldrexd alone).
    if (labelled || labelled_) {
        exclusive_ = false;
    }
    if (parts.code) {
        allowed = allowed && !exclusive_;
        const Exclusive access = exclusive_access(parts.instruction, context.rules.comment_char);
        if (access != Exclusive::none) {
            exclusive_ = access == Exclusive::load;
        }
    }
    return allowed;
}

// --leaders: whether the debug line that is WANTED goes here, at the first instruction of a
// straight-line block.
[[gnu::always_inline]] inline bool LinePlacer::lead(const LineContext& context,
                                                    const LineParts& parts, std::string_view line,
                                                    bool wanted) {
    // Labels that nothing refers to start no block; what follows them on the line may.
    const bool unreferenced = fact() & UNREFERENCED_LABELS;
    bool breaks = !parts.code && breaks_block(line, context.rules.comment_char);
    if (breaks && unreferenced) {
        const std::size_t text = line.find_first_not_of(" \t");
        const std::size_t after = after_labels(line.substr(text));
        breaks = after != std::string_view::npos &&
                 breaks_block(line.substr(text + after), context.rules.comment_char);
    }
    if ((parts.labelled() && !unreferenced) || breaks) {
        leader_ = true;
    }
    wanted = wanted && parts.code && leader_;
    if (wanted) {
        leader_ = false;
    }
    if (parts.code && !is_straight_line(parts.instruction, context.rules.comment_char,
                                        context.rules.architecture)) {
        leader_ = true;
    }
    return wanted;
}

// The line with its debug line before the instruction: labels first, on a line of their own,
// then the instruction, still indented.
[[gnu::always_inline]] inline void
LinePlacer::write_before(LineContext& context, const LineParts& parts, std::string_view line) {
    std::string_view rest = line;
    if (parts.labelled()) {
        context.output.put(line.substr(0, parts.labels_end));
        context.output.put('\n');
        rest = line.substr(parts.labels_end);
    }
    if (placement_.placed) {
        placement_.placed->push_back(line_);
    }
    bool counted = true;
    if (const FlowPlan* flow = placement_.flow;
        flow && line_ < flow->block_of_line.size() && flow->block_of_line[line_] != 0) {
        const std::size_t block = flow->block_of_line[line_] - 1;
        context.output.put(flow->notes[block]);
        counted = flow->counted[block];
    }
    if (!counted) {
        // derived from the counted blocks: the record alone
    } else if (const std::uint16_t pair = free_pair(); pair != 0) {
        mark(context);
        write_free_line(context, pair);
    } else if (!context.flags_dead_line.empty() && (fact() & FLAGS_DEAD)) {
        mark(context);
        context.output.put(context.flags_dead_line);
    } else {
        debug(context);
    }
    mark(context);
    if (parts.labels_end == parts.start) {
        context.output.put('\t');
    }
    context.output.put(rest);
    context.output.put('\n');
}

void LinePlacer::place(LineContext& context, std::string_view line) {
    const LineHead head = scan_line(context.rules, line);
    const bool guarded = enter_guard(context, head, line);
    if (!placement_.before) {
        place_after(context, head, guarded, line);
        return;
    }
    const LineParts parts = split(context, head, line);
    bool wanted = glue(context, head, parts, line);
    wanted = keep_together(context, head, parts, line) && wanted;
    if (placement_.leaders) {
        wanted = lead(context, parts, line, wanted);
    } else {
        wanted = wanted && (parts.code || parts.blanks);
    }
    if (wanted && !guarded) {
        write_before(context, parts, line);
    } else {
        context.output.put(line);
        context.output.put('\n');
    }
}

void LinePlacer::finish(LineContext& context, bool include_line) {
    if (!placement_.before && context.it_block.open()) {
        debug(context); // a block cut short: after its last instruction
    }
    if (range_open_) {
        mark(context);
        close_untraced_range(context);
    }
    if (include_line) {
        mark(context);
    }
}

} // namespace tlac
