// Takes values off the front of a fuzzer's input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class FuzzBytes {
  public:
    FuzzBytes(const std::uint8_t* data, std::size_t size)
        : rest_(reinterpret_cast<const char*>(data), size) {}

    std::uint8_t byte() {
        if (rest_.empty()) {
            return 0;
        }
        const auto b = static_cast<std::uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return b;
    }

    // A length byte, then that many bytes.
    std::string text() {
        const std::size_t n = std::min<std::size_t>(byte(), rest_.size());
        std::string t(rest_.substr(0, n));
        rest_.remove_prefix(n);
        return t;
    }

    std::string_view rest() const { return rest_; }

  private:
    std::string_view rest_;
};
