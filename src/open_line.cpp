/*
 * Writes one line that arrives in pieces, copying its bytes as soon as their place is certain.
 * Each line needs begin, then feed for its pieces, then finish at its end. The phase moves from
 * the first byte through leading blanks to the body, and decide settles on the way whether the
 * line is an instruction. Leading blanks and trailing CRs wait in members between calls, because
 * later bytes determine what goes before them or whether they are written.
 */
#include "open_line.hpp"

#include "filter.hpp"

#include <algorithm>

namespace tlac {

void OpenLine::begin(std::size_t held_capacity) {
    open_ = true;
    phase_ = Phase::first_byte;
    instruction_ = false;
    blank_count_ = 0;
    pending_crs_ = 0;
    held_blanks_.clear();
    held_blanks_.reserve(held_capacity);
}

void OpenLine::put_leading_blanks(LineContext& context, std::string_view blanks) {
    // Only the debug line before the first instruction line can come before a line's bytes.
    if (context.debug_first) {
        held_blanks_.append(blanks);
    } else {
        context.output.put(blanks);
    }
}

void OpenLine::put_pending_crs(LineContext& context) {
    constexpr std::string_view crs =
        "\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r";
    // Writes in chunks of at most 32: 70 pending CRs go out as 32, 32 and 6.
    while (pending_crs_ != 0) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(pending_crs_, crs.size()));
        context.output.put(crs.substr(0, n));
        pending_crs_ -= n;
    }
}

// Runs once per line, before any body byte or pending CR is written, so the owed debug line
// precedes the held blanks.
void OpenLine::decide(LineContext& context, bool instruction) {
    instruction_ = instruction;
    phase_ = Phase::body;
    if (instruction && context.debug_first) {
        write_debug_line(context.output, context.debug_name);
        context.debug_first = false;
    }
    context.output.put(held_blanks_);
    held_blanks_.clear();
}

// One call can pass through several phases. With "\t\r" and then "\rx", the first call leaves one
// CR pending; the second makes it two, decides on '\r', then writes both CRs and "x".
void OpenLine::feed(LineContext& context, std::string_view bytes) {
    if (phase_ == Phase::first_byte && !bytes.empty()) {
        if (is_blank(bytes.front())) {
            phase_ = Phase::blanks;
        } else {
            // A line that does not start with a blank is never an instruction line.
            decide(context, false);
        }
    }
    if (phase_ == Phase::blanks) {
        const auto first_other = std::find_if_not(bytes.begin(), bytes.end(), is_blank);
        const std::size_t n = static_cast<std::size_t>(first_other - bytes.begin());
        if (n != 0) {
            blank_count_ += n;
            last_blank_ = bytes[n - 1];
            put_leading_blanks(context, bytes.substr(0, n));
            bytes.remove_prefix(n);
        }
        if (bytes.empty()) {
            return;
        }
        if (bytes.front() == '\r') {
            phase_ = Phase::blanks_then_cr;
        } else {
            decide(context,
                   !is_excluding_byte(bytes.front(), context.comment_char, context.ignore_char));
        }
    }
    if (phase_ == Phase::blanks_then_cr) {
        const std::size_t crs = std::min(bytes.find_first_not_of('\r'), bytes.size());
        pending_crs_ += crs;
        bytes.remove_prefix(crs);
        if (bytes.empty()) {
            return;
        }
        // More follows, so the first CR is the line's first non-blank byte.
        decide(context, !is_excluding_byte('\r', context.comment_char, context.ignore_char));
    }
    // Body: copy everything but a run of CRs at the end, which the next bytes may still keep.
    const std::size_t last_kept = bytes.find_last_not_of('\r');
    if (last_kept == std::string_view::npos) {
        pending_crs_ += bytes.size();
        return;
    }
    put_pending_crs(context);
    context.output.put(bytes.substr(0, last_kept + 1));
    // For "ab\r\r", `last_kept` is 1, so "ab" is written and two CRs stay pending.
    pending_crs_ = bytes.size() - (last_kept + 1);
}

void OpenLine::finish(LineContext& context) {
    if (phase_ != Phase::body) {
        // Blanks alone (the CRs after them end the line): an instruction line from two on.
        const bool instruction =
            blank_count_ >= 2 &&
            !is_excluding_byte(last_blank_, context.comment_char, context.ignore_char);
        decide(context, instruction);
    }
    context.output.put('\n');
    if (instruction_) {
        write_debug_line(context.output, context.debug_name);
        context.debug_first = false;
    }
    open_ = false;
    // CRs still pending here are dropped, so a CRLF ending comes out as a lone line feed.
    pending_crs_ = 0;
}

} // namespace tlac
