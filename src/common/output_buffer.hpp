// A large buffer between the filter and standard output, so that the system sees few large
// writes. A second one is taken only when the writer holds on to what it is given.
#pragma once

#include "io.hpp"
#include "memory.hpp"

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace tlac {

class OutputBuffer {
  public:
    // Room for SLACK bytes past the capacity that the filter's inner loop may scribble on.
    static constexpr std::size_t SLACK = 128;

    // `data` holds capacity + SLACK bytes.
    OutputBuffer(Writer& sink, Bytes data, std::size_t capacity)
        : sink_(sink), data_(std::move(data)), capacity_(capacity) {}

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

    // Writes the buffered bytes. After the first failure nothing more is written; later output
    // is dropped so that the caller can stop at its next check.
    bool flush();
    // Flushes and waits until the writer has written everything.
    bool finish();

    // Direct access for the filter's inner loop: it may write up to room() + SLACK bytes at
    // cursor(), then moves the cursor past the bytes it means to keep.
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
    Bytes data_;
    Bytes spare_; // for a writer that holds data
    std::size_t capacity_;
    std::size_t used_ = 0;
    int error_ = 0;
};

} // namespace tlac
