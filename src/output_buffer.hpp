// Large buffers between the filter and its writer, so that the system sees few large writes.
// There are two: while the writer may still hold the one just handed over, the other fills.
#pragma once

#include "io.hpp"

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace tlac {

class OutputBuffer {
  public:
    OutputBuffer(Writer& sink, std::size_t capacity);

    void put(std::string_view text) {
        if (text.size() <= capacity_ - used_) {
            if (!text.empty()) { // an empty view may hold a null pointer, which memcpy must not get
                std::memcpy(data_.get() + used_, text.data(), text.size());
                used_ += text.size();
            }
        } else {
            put_large(text);
        }
    }

    void put(char byte) {
        if (used_ == capacity_) {
            flush();
        }
        data_[used_++] = byte;
    }

    // Hands the buffered bytes to the writer. After the first failure nothing more is written;
    // later output is dropped so that the caller can stop at its next check.
    bool flush();
    // Flushes and waits until the writer has written everything.
    bool finish();

    // Direct access for the filter's inner loop: it may write up to room() + SLACK bytes at
    // cursor(), then moves the cursor past the bytes it means to keep.
    static constexpr std::size_t SLACK = 128;
    char* cursor() { return data_.get() + used_; }
    std::size_t capacity() const { return capacity_; }
    std::size_t room() const { return capacity_ - used_; }
    std::size_t room_from(const char* cursor) const {
        return capacity_ - static_cast<std::size_t>(cursor - data_.get());
    }
    void advance_to(const char* end) { used_ = static_cast<std::size_t>(end - data_.get()); }

    bool failed() const { return error_ != 0; }
    int error() const { return error_; }

  private:
    void put_large(std::string_view text);

    Writer& sink_;
    std::unique_ptr<char[]> data_;
    std::unique_ptr<char[]> spare_;
    std::size_t capacity_;
    std::size_t used_ = 0;
    int error_ = 0;
};

} // namespace tlac
