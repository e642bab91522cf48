#include "output_buffer.hpp"

namespace tlac {

OutputBuffer::OutputBuffer(Writer& sink, std::size_t capacity)
    : sink_(sink), data_(std::make_unique_for_overwrite<char[]>(capacity + SLACK)), capacity_(capacity) {}

bool OutputBuffer::flush() {
    if (used_ != 0 && error_ == 0) {
        error_ = sink_.write(data_.get(), used_).error;
    }
    used_ = 0;
    return error_ == 0;
}

void OutputBuffer::put_large(std::string_view text) {
    if (error_ != 0) {
        return;
    }
    // Fill the buffer before writing it, so that every write but the last is a whole buffer.
    const std::size_t room = capacity_ - used_;
    std::memcpy(data_.get() + used_, text.data(), room);
    used_ = capacity_;
    text.remove_prefix(room);
    if (!flush()) {
        return;
    }
    if (text.size() >= capacity_) {
        error_ = sink_.write(text.data(), text.size()).error;
        return;
    }
    std::memcpy(data_.get(), text.data(), text.size());
    used_ = text.size();
}

} // namespace tlac
