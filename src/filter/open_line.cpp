#include "open_line.hpp"

#include <algorithm>

namespace tlac {

void OpenLine::begin(const LineRules& rules) {
    scanner_.emplace(rules);
    pending_crs_ = 0;
    held_.clear();
}

void OpenLine::put_kept(LineContext& context, std::string_view bytes) {
    HeadScanner& scanner = *scanner_;
    if (scanner.done()) {
        context.output.put(bytes);
        return;
    }
    const bool was_decided = scanner.decided();
    scanner.feed(bytes);
    if (was_decided || !context.debug_first) {
        context.output.put(bytes); // nothing can come before these bytes any more
        return;
    }
    if (!scanner.decided()) {
        if (!held_.append(bytes)) {
            context.out_of_memory = true;
        }
        return;
    }
    // Decided within these bytes: the debug line, if any, goes before the whole line.
    if (scanner.instruction()) {
        write_debug_line(context);
        context.debug_first = false;
    }
    held_.write_to(context.output);
    held_.clear();
    context.output.put(bytes);
}

void OpenLine::put_pending_crs(LineContext& context) {
    constexpr std::string_view crs =
        "\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r";
    while (pending_crs_ != 0 && !context.out_of_memory) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(pending_crs_, crs.size()));
        pending_crs_ -= n;
        put_kept(context, crs.substr(0, n));
    }
}

void OpenLine::feed(LineContext& context, std::string_view bytes) {
    // A run of CRs at the end may still end the line; the bytes after it would make it data.
    const std::size_t last_kept = bytes.find_last_not_of('\r');
    if (last_kept == std::string_view::npos) {
        pending_crs_ += bytes.size();
        return;
    }
    put_pending_crs(context);
    if (!context.out_of_memory) {
        put_kept(context, bytes.substr(0, last_kept + 1));
    }
    pending_crs_ = bytes.size() - (last_kept + 1);
}

void OpenLine::finish(LineContext& context) {
    const LineHead head = scanner_->finish();
    // The debug line can still be owed only when the start of the line was held for it.
    if (head.instruction && context.debug_first) {
        write_debug_line(context);
        context.debug_first = false;
    }
    held_.write_to(context.output);
    held_.clear();
    context.output.put('\n');
    if (debug_after(context, head)) {
        write_debug_line(context);
        context.debug_first = false;
    }
    scanner_.reset();
    pending_crs_ = 0;
}

} // namespace tlac
