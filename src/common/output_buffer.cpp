/*
 * Collects output in one buffer and passes it to the sink when full, trading it for a spare if the
 * sink still holds the bytes.
 */
#include "output_buffer.hpp"

#include "memory.hpp"

#include <algorithm>
#include <utility>

namespace tlac {

bool OutputBuffer::flush() {
    if (used_ != 0 && error_ == 0) {
        error_ = sink_.write(data_.get(), used_).error;
        if (error_ == 0 && sink_.holds_data()) {
            if (!spare_) {
                spare_ = allocate_bytes(capacity_ + SLACK);
            }
            if (spare_) {
                // BackgroundWriter first waits for its previous write, so the buffer that comes
                // back here is no longer being read.
                std::swap(data_, spare_);
            } else {
                error_ = sink_.finish().error; // one buffer: wait until it is written
            }
        }
    }
    // Reset after a failure too, so that put(char) has room again.
    used_ = 0;
    return error_ == 0;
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
        // With capacity 8 and 5 bytes used, a text of 12 goes in as 3, 8 and 1, with a flush after
        // the first two.
        const std::size_t n = std::min(text.size(), capacity_ - used_);
        std::memcpy(data_.get() + used_, text.data(), n);
        used_ += n;
        text.remove_prefix(n);
        if (text.empty()) {
            return;
        }
        flush();
    }
}

} // namespace tlac
