// One large buffer between the filter and its writer, so that the system sees few large writes.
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
            std::memcpy(data_.get() + used_, text.data(), text.size());
            used_ += text.size();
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

    bool failed() const { return error_ != 0; }
    int error() const { return error_; }

  private:
    void put_large(std::string_view text);

    Writer& sink_;
    std::unique_ptr<char[]> data_;
    std::size_t capacity_;
    std::size_t used_ = 0;
    int error_ = 0;
};

} // namespace tlac
