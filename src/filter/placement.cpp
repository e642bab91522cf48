#include "placement.hpp"

#include "block_rules.hpp"

#include <algorithm>

namespace tlac {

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

// After the prelude, so that the first input line gets number 1: a marker for line 0 would be
// ignored, and one before an `.include` is lost when the included file ends.
void LinePlacer::write_prelude(LineContext& context, std::string_view prelude) {
    context.output.put(prelude);
    context.output.put('\n');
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
    // Nothing may come between a prefix and its instruction, not even at a line of blanks.
    debug = debug && !prefixed_;
    if (!instruction.empty()) {
        prefixed_ = is_prefix_line(instruction, context.rules.comment_char);
    }
    return debug;
}

void LinePlacer::write_line(LineContext& context, std::string_view line) {
    if (!position_) {
        place(context, line);
        return;
    }
    if (!position_->next_line(line)) {
        context.out_of_memory = true;
        return;
    }
    place(context, line);
    if (renumbers_next_line(line)) {
        position_->write_next_marker(context.output);
    }
}

void LinePlacer::place(LineContext& context, std::string_view line) {
    const LineHead head = scan_line(context.rules, line);
    if (!placement_.before) {
        if (head.instruction && context.debug_first) {
            // Charged to the line that it precedes, which then gets its own number back.
            debug(context);
            mark(context);
            context.debug_first = false;
        }
        context.output.put(line);
        context.output.put('\n');
        if (debug_after(context, head)) {
            debug(context);
            context.debug_first = false;
        }
        return;
    }
    std::size_t start = 0;
    if (head.instruction) {
        start = is_blank(line[0]) ? line.find_first_not_of(" \t") : after_labels(line);
        start = std::min(start, line.size());
    }
    if (!debug_before(context, head, line.substr(start))) {
        context.output.put(line);
        context.output.put('\n');
        return;
    }
    std::string_view instruction = line;
    bool indent = false;
    if (!line.empty() && !is_blank(line[0])) {
        // Labels first, on a line of their own, then the instruction, still indented.
        std::size_t labels_end = start;
        while (is_blank(line[labels_end - 1])) {
            --labels_end;
        }
        context.output.put(line.substr(0, labels_end));
        context.output.put('\n');
        instruction = line.substr(labels_end);
        indent = labels_end == start;
    }
    debug(context);
    mark(context);
    if (indent) {
        context.output.put('\t');
    }
    context.output.put(instruction);
    context.output.put('\n');
}

void LinePlacer::finish(LineContext& context, bool include_line) {
    if (!placement_.before && context.it_block.open()) {
        debug(context); // a block cut short: after its last instruction
    }
    if (include_line) {
        mark(context);
    }
}

} // namespace tlac
