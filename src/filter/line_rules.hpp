// The rules of a line: what is a blank, what marks a line, when a line is an instruction line,
// and the assembler-aware rules for labels and Thumb-2 IT blocks. The filter's fast path, its
// line-at-a-time path and the lines that cross a read block all decide by these.
#pragma once

#include "architecture.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tlac {

inline bool is_blank(char byte) {
    return byte == ' ' || byte == '\t';
}

// True when `byte` is the comment or the ignore character. The zero byte never is one, so an
// empty -c or -i value turns that kind of line off.
inline bool is_excluding_byte(char byte, char comment_char, char ignore_char) {
    return byte != '\0' && (byte == comment_char || byte == ignore_char);
}

// SYMBOL_BYTES[b]: whether byte b can be part of an assembler symbol, as a label is written.
// A table that the compiler cannot see into, so that a lookup stays one load instead of a chain
// of range tests that mispredict on labels like "loop_12".
extern const std::array<bool, 256> SYMBOL_BYTES;

inline bool is_symbol_byte(char byte) {
    return SYMBOL_BYTES[static_cast<unsigned char>(byte)];
}

// The line without the run of CR and LF bytes at its end.
std::string_view strip_line_end(std::string_view line);

// An indented line whose first non-blank byte (or, for an all-blank line, its last byte) is
// neither the comment nor the ignore character. Lines shorter than two bytes never are.
bool is_instruction_line(std::string_view line, char comment_char, char ignore_char);

struct LineRules {
    char comment_char = '@';
    char ignore_char = '.';
    bool labels = false;    // a column-1 line of labels and then an instruction is one too
    bool it_blocks = false; // the head of an instruction line is checked for an IT instruction
    // --arch: the architecture whose rules decide block leaders and placement; nullptr for
    // the rules of all of them at once.
    const arch::Architecture* architecture = nullptr;
};

// What the start of a line says.
struct LineHead {
    bool instruction = false;
    bool blank_only = false; // blanks and nothing else
    unsigned it_length = 0;  // an IT instruction: how many instruction lines it governs (1 to 4)
};

// Matches an IT instruction (`it`, `itte`, ... in any case, blanks, a condition) a byte at a time.
class ItMatcher {
  public:
    bool done() const { return state_ == State::accepted || state_ == State::rejected; }
    void feed(char byte, char comment_char);
    // The number of lines governed, or 0; the line has ended.
    unsigned finish();

  private:
    enum class State : unsigned char { i, t, letters, blanks, condition, accepted, rejected };
    void end_condition();

    State state_ = State::i;
    unsigned letters_ = 0; // t and e letters after "it"
    char condition_[2] = {};
    unsigned condition_length_ = 0;
};

// Decides a line from its bytes, which may come in pieces: the stripped line, without its line
// feed and the run of CRs at its end. It reads no more than it needs.
class HeadScanner {
  public:
    explicit HeadScanner(const LineRules& rules) : rules_(rules) {}

    // Whether the line is an instruction line is known (before the end of the line).
    bool decided() const { return state_ == State::decided; }
    // Once decided: whether it is an instruction line.
    bool instruction() const { return instruction_; }
    // Nothing more of the line can change the result.
    bool done() const { return state_ == State::decided && (!matching_ || it_.done()); }

    void feed(std::string_view bytes);
    LineHead finish();

  private:
    enum class State : unsigned char {
        start,        // nothing seen
        indent,       // blanks from the start
        first_symbol, // column 1: a symbol that may be a label
        after_label,  // labels, then blanks
        candidate,    // a symbol after labels: another label, or the instruction
        decided,      // the rest only matters for the IT instruction
    };
    void decide(bool instruction);

    LineRules rules_;
    State state_ = State::start;
    bool instruction_ = false;
    bool matching_ = false; // the IT matcher is reading the instruction
    std::uint64_t blanks_ = 0;
    char last_blank_ = ' ';
    char candidate_first_ = 0;
    ItMatcher it_;
};

// Where the instruction starts after the labels at the start of a column-1 line (the line's
// end, if only labels and blanks), or npos when the line does not start with a label.
std::size_t after_labels(std::string_view line);

// The whole of a stripped line at once: what HeadScanner gives for it, read in one go (whether
// an instruction line holds only blanks, and its IT length, only where IT blocks are watched).
LineHead scan_line(const LineRules& rules, std::string_view line);

// The number of instruction lines that an IT instruction at the start of `text` governs, or 0.
unsigned it_block_length(std::string_view text, char comment_char);

// Carries an IT block from line to line: whether the debug line after an instruction line is
// written.
class ItBlock {
  public:
    bool debug_after(const LineHead& head) {
        if (head.blank_only && remaining_ != 0) {
            return false; // governs nothing and must not break the block
        }
        if (remaining_ != 0) {
            return --remaining_ == 0;
        }
        remaining_ = head.it_length;
        return remaining_ == 0;
    }
    // The same for a debug line before the instruction line: before the IT instruction, none
    // inside the block.
    bool debug_before(const LineHead& head) {
        if (remaining_ != 0) {
            remaining_ -= head.blank_only ? 0 : 1;
            return false;
        }
        remaining_ = head.it_length;
        return true;
    }
    // Lines that the block still governs: when the input ends, its debug line is owed.
    bool open() const { return remaining_ != 0; }

  private:
    unsigned remaining_ = 0;
};

} // namespace tlac
