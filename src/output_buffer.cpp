#include "output_buffer.hpp"

#include <algorithm>
#include <utility>

namespace tlac {

OutputBuffer::OutputBuffer(Writer& sink, std::size_t capacity)
    : sink_(sink), data_(std::make_unique_for_overwrite<char[]>(capacity + SLACK)),
      spare_(std::make_unique_for_overwrite<char[]>(capacity + SLACK)), capacity_(capacity) {}

bool OutputBuffer::flush() {
    if (used_ != 0 && error_ == 0) {
        error_ = sink_.write(data_.get(), used_).error;
        std::swap(data_, spare_);
    }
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
    // Always through the buffers: the writer may keep what it is handed for a while, and the
    // caller's bytes will not stay unchanged that long.
    while (error_ == 0) {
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
