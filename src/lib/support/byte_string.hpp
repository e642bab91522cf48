// A growable run of bytes from malloc, for what a run must hold that has no fixed size (a line
// carried across read blocks, a file name). Unlike std::string it reports running out of
// memory instead of throwing: even a caught std::bad_alloc ends the process at the limits where
// the C++ runtime had no room for its emergency exception pool.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

namespace tlac {

class ByteString {
  public:
    ByteString() = default;
    ByteString(ByteString&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    ByteString& operator=(ByteString&& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        return *this;
    }
    ByteString(const ByteString&) = delete;
    ByteString& operator=(const ByteString&) = delete;
    ~ByteString() { std::free(data_); }

    // Room for `extra` more bytes; false when it cannot be had, and nothing held is lost.
    bool reserve_more(std::size_t extra) {
        if (extra <= capacity_ - size_) {
            return true;
        }
        std::size_t capacity = capacity_ < 64 ? 64 : capacity_;
        while (capacity - size_ < extra) {
            if (capacity > static_cast<std::size_t>(-1) / 2) {
                return false;
            }
            capacity *= 2;
        }
        void* const grown = std::realloc(data_, capacity);
        if (grown == nullptr) {
            return false;
        }
        data_ = static_cast<char*>(grown);
        capacity_ = capacity;
        return true;
    }
    // False when the memory cannot be had; what was held stays held.
    bool append(std::string_view bytes) {
        if (!reserve_more(bytes.size())) {
            return false;
        }
        put(bytes);
        return true;
    }
    bool assign(std::string_view bytes) {
        clear();
        return append(bytes);
    }
    // Within room that reserve_more made.
    void put(std::string_view bytes) {
        if (!bytes.empty()) { // an empty view may hold a null pointer, which memcpy must not get
            std::memcpy(data_ + size_, bytes.data(), bytes.size());
            size_ += bytes.size();
        }
    }
    void clear() { size_ = 0; }

    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {data_, size_}; }
    operator std::string_view() const { return view(); }

  private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

} // namespace tlac
