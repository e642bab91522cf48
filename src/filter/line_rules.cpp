/*
 * Decides from the start of a line whether it is an instruction line and whether it opens an IT
 * block. There are two routes to that answer: scan_line takes a whole line, while HeadScanner
 * takes it in pieces and keeps its state between calls. Both leave the IT instruction to
 * ItMatcher, so IT rules live in one place, but a change to the indent or label rules has to be
 * made in both routes. Each route stops reading once further bytes cannot alter the result.
 */
#include "line_rules.hpp"

namespace tlac {

// Bytes from 0x80 up stay false. The table may be filled during static initialisation, so
// initialisers in other source files must not rely on it.
const std::array<bool, 256> SYMBOL_BYTES = [] {
    std::array<bool, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        table[b] = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                   b == '_' || b == '.' || b == '$';
    }
    return table;
}();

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
    // Stopping at the last byte at the latest keeps line[pos] in range, even when every byte is
    // blank. For " @x" pos stays 1, and the comment character there rules the line out.
    while (pos + 1 < line.size() && is_blank(line[pos])) {
        ++pos;
    }
    return !is_excluding_byte(line[pos], comment_char, ignore_char);
}

namespace {

char lower(char byte) {
    return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

bool is_letter(char byte) {
    const char b = lower(byte);
    return b >= 'a' && b <= 'z';
}

// Reads two bytes, which must exist and already be lower case; end_condition checks the length
// first, and feed stores folded letters.
bool is_condition(const char* c) {
    static constexpr const char* CONDITIONS[] = {"eq", "ne", "cs", "hs", "cc", "lo",
                                                 "mi", "pl", "vs", "vc", "hi", "ls",
                                                 "ge", "lt", "gt", "le", "al"};
    for (const char* name : CONDITIONS) {
        if (c[0] == name[0] && c[1] == name[1]) {
            return true;
        }
    }
    return false;
}

} // namespace

void ItMatcher::end_condition() {
    state_ = condition_length_ == 2 && is_condition(condition_) ? State::accepted : State::rejected;
}

// `ITTE eq` passes through i and t, counts two letters, skips the blank and collects the
// condition, after which finish returns 3. Letters are compared in lower case, but the comment
// character is compared with the byte as it came.
void ItMatcher::feed(char byte, char comment_char) {
    const char b = lower(byte);
    switch (state_) {
    case State::i:
        state_ = b == 'i' ? State::t : State::rejected;
        break;
    case State::t:
        state_ = b == 't' ? State::letters : State::rejected;
        break;
    case State::letters:
        // A fourth t or e goes to the other branch and, not being a blank, rejects the word.
        if ((b == 't' || b == 'e') && letters_ < 3) {
            ++letters_;
        } else {
            state_ = is_blank(byte) ? State::blanks : State::rejected;
        }
        break;
    case State::blanks:
        if (is_letter(byte)) {
            condition_[0] = b;
            condition_length_ = 1;
            state_ = State::condition;
        } else if (!is_blank(byte)) {
            state_ = State::rejected;
        }
        break;
    case State::condition:
        if (is_letter(byte)) {
            if (condition_length_ == 2) {
                state_ = State::rejected;
            } else {
                condition_[condition_length_++] = b;
            }
        } else if (is_blank(byte) || (byte != '\0' && byte == comment_char)) {
            // A comment may touch the condition, as in `it eq@x`; another non-letter there, as in
            // `it eq;`, rejects the match.
            end_condition();
        } else {
            state_ = State::rejected;
        }
        break;
    case State::accepted:
    case State::rejected:
        break;
    }
}

// A line can end right after its condition, with no further byte to close it, so that check is
// made here. The added one is for the instruction that a plain `it` governs.
unsigned ItMatcher::finish() {
    if (state_ == State::condition) {
        end_condition();
    }
    return state_ == State::accepted ? letters_ + 1 : 0;
}

void HeadScanner::decide(bool instruction) {
    state_ = State::decided;
    instruction_ = instruction;
}

// In this switch, `continue` drops a byte that belongs to the indent or to a label, while `break`
// lets it go on to the IT matcher below. Since all state is in members, a piece may end at any
// byte.
void HeadScanner::feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char byte = bytes[i];
        switch (state_) {
        case State::start:
            if (is_blank(byte)) {
                state_ = State::indent;
                blanks_ = 1;
                last_blank_ = byte;
            } else if (rules_.labels && is_symbol_byte(byte)) {
                state_ = State::first_symbol;
            } else {
                decide(false);
            }
            continue;
        case State::indent:
            if (is_blank(byte)) {
                ++blanks_;
                last_blank_ = byte;
                continue;
            }
            decide(!is_excluding_byte(byte, rules_.comment_char, rules_.ignore_char));
            matching_ = instruction_ && rules_.it_blocks;
            break; // the byte starts the instruction
        case State::first_symbol:
            if (byte == ':') {
                state_ = State::after_label;
            } else if (!is_symbol_byte(byte)) {
                decide(false);
            }
            continue;
        case State::after_label:
            if (is_blank(byte)) {
                continue;
            }
            if (is_symbol_byte(byte)) {
                state_ = State::candidate;
                candidate_first_ = byte;
                // Whether this symbol is a label or the instruction shows only at the byte after
                // it, and by then its start may lie in an earlier piece. The matcher therefore
                // reads along from the first byte, and a colon throws its result away.
                it_ = ItMatcher{};
                matching_ = rules_.it_blocks;
                break;
            }
            decide(!is_excluding_byte(byte, rules_.comment_char, rules_.ignore_char));
            matching_ = instruction_ && rules_.it_blocks;
            break;
        case State::candidate:
            if (byte == ':') {
                state_ = State::after_label;
                matching_ = false;
                continue;
            }
            if (!is_symbol_byte(byte)) {
                // The ignore character can itself be a symbol byte, so the saved first byte is
                // what counts: with '.' as that character, `a: .word 1` is no instruction line.
                decide(
                    !is_excluding_byte(candidate_first_, rules_.comment_char, rules_.ignore_char));
                matching_ = matching_ && instruction_;
            }
            break;
        case State::decided:
            break;
        }
        if (!matching_) {
            if (state_ == State::decided) {
                return;
            }
            continue;
        }
        it_.feed(byte, rules_.comment_char);
        if (state_ == State::decided && it_.done()) {
            return;
        }
    }
}

LineHead HeadScanner::finish() {
    LineHead head;
    switch (state_) {
    case State::start:
    case State::first_symbol:
    case State::after_label:
        return head;
    case State::indent:
        // Blanks alone: the last of them is the byte that the classic scan stops at.
        head.instruction = blanks_ >= 2 &&
                           !is_excluding_byte(last_blank_, rules_.comment_char, rules_.ignore_char);
        head.blank_only = true;
        return head;
    case State::candidate:
        // In a line such as `a: nop`, no byte follows the symbol to settle it, so the end of the
        // line does.
        decide(!is_excluding_byte(candidate_first_, rules_.comment_char, rules_.ignore_char));
        matching_ = matching_ && instruction_;
        break;
    case State::decided:
        break;
    }
    head.instruction = instruction_;
    if (matching_) {
        head.it_length = it_.finish();
    }
    return head;
}

// For `a: b: add r0` the loop passes two labels, finds no colon after `add` and returns 6. A
// symbol without a colon leaves pos at its first byte, and without a label before it the result is
// npos.
std::size_t after_labels(std::string_view line) {
    std::size_t pos = 0;
    bool labelled = false;
    for (;;) {
        std::size_t end = pos;
        while (end < line.size() && is_symbol_byte(line[end])) {
            ++end;
        }
        if (end == pos || end == line.size() || line[end] != ':') {
            break;
        }
        labelled = true;
        pos = end + 1;
        while (pos < line.size() && is_blank(line[pos])) {
            ++pos;
        }
    }
    return labelled ? pos : std::string_view::npos;
}

LineHead scan_line(const LineRules& rules, std::string_view line) {
    LineHead head;
    std::size_t start = 0;
    if (!line.empty() && is_blank(line[0])) {
        head.instruction = is_instruction_line(line, rules.comment_char, rules.ignore_char);
        if (!head.instruction || !rules.it_blocks) {
            return head; // the rest matters only to an IT block
        }
        start = line.find_first_not_of(" \t");
        // On a line of blanks `start` is npos, which substr would throw on; blank_only keeps the
        // IT check below from using it.
        head.blank_only = start == std::string_view::npos;
    } else if (rules.labels) {
        start = after_labels(line);
        // npos is larger than any line size, so this one comparison turns down both a line without
        // labels and a line with nothing after them.
        head.instruction = start < line.size() &&
                           !is_excluding_byte(line[start], rules.comment_char, rules.ignore_char);
    }
    if (head.instruction && !head.blank_only && rules.it_blocks) {
        head.it_length = it_block_length(line.substr(start), rules.comment_char);
    }
    return head;
}

// Text that ends too early, such as `it` alone, leaves the matcher short of a condition, and
// finish returns 0.
unsigned it_block_length(std::string_view text, char comment_char) {
    ItMatcher it;
    for (const char byte : text) {
        it.feed(byte, comment_char);
        if (it.done()) {
            break;
        }
    }
    return it.finish();
}

} // namespace tlac
