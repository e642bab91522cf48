#include "output_buffer.hpp"

#include "memory.hpp"

#include <algorithm>

namespace tlac {

bool OutputBuffer::flush() {
    if (used_ != 0 && error_ == 0) {
        error_ = sink_.write(data_, used_).error;
        if (const std::size_t held = sink_.holds_at_most(); error_ == 0 && held != 0) {
            next_buffer(held);
        }
    }
    used_ = 0;
    return error_ == 0;
}

void OutputBuffer::next_buffer(std::size_t held) {
    const std::size_t wanted = std::min(held + 1, MOST_BUFFERS);
    std::size_t next = current_ + 1;
    if (next == had_ && had_ < wanted) {
        buffers_[next] = allocate_bytes(capacity_ + SLACK);
        if (buffers_[next]) {
            ++had_;
        }
    }
    if (next == had_) {
        next = 0;
        if (had_ <= held) {
            // Fewer buffers than the writer may hold: the oldest may still be in its hands.
            error_ = sink_.finish().error;
        }
    }
    current_ = next;
    data_ = buffers_[current_].get();
}

bool OutputBuffer::finish() {
    if (flush()) {
        error_ = sink_.finish().error;
    }
    return error_ == 0;
}

void OutputBuffer::put_large(std::string_view text) {
    // Through the buffer, so that the system still sees large writes.
    while (error_ == 0) {
        const std::size_t n = std::min(text.size(), capacity_ - used_);
        std::memcpy(data_ + used_, text.data(), n);
        used_ += n;
        text.remove_prefix(n);
        if (text.empty()) {
            return;
        }
        flush();
    }
}

} // namespace tlac
