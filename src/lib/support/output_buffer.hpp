// A large buffer between the filter and standard output, so that the system sees few large
// writes. More are taken only when the writer holds on to what it is given: one for each write
// that it may hold, and one to fill meanwhile.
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
    // The most buffers it keeps: the one being filled and three with the writer.
    static constexpr std::size_t MOST_BUFFERS = 4;

    OutputBuffer(Writer& sink, Bytes data, std::size_t capacity)
        : sink_(sink), data_(data.get()), capacity_(capacity) {
        buffers_[0] = std::move(data);
    }

    void put(std::string_view text) {
        if (text.size() <= capacity_ - used_) {
            if (!text.empty()) { // an empty view may hold a null pointer, which memcpy must not get
                std::memcpy(data_ + used_, text.data(), text.size());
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
    char* cursor() { return data_ + used_; }
    std::size_t capacity() const { return capacity_; }
    std::size_t room() const { return capacity_ - used_; }
    std::size_t room_from(const char* cursor) const {
        return capacity_ - static_cast<std::size_t>(cursor - data_);
    }
    void advance_to(const char* end) { used_ = static_cast<std::size_t>(end - data_); }

    bool failed() const { return error_ != 0; }
    int error() const { return error_; }

  private:
    void put_large(std::string_view text);
    // After a write that the sink may hold: moves on to a buffer that it does not hold.
    void next_buffer(std::size_t held);

    Writer& sink_;
    Bytes buffers_[MOST_BUFFERS]; // the first from the caller, the others taken as needed
    std::size_t had_ = 1;         // how many of them there are
    std::size_t current_ = 0;
    char* data_; // buffers_[current_]
    std::size_t capacity_;
    std::size_t used_ = 0;
    int error_ = 0;
};

} // namespace tlac
