// Readers and writers over memory, for driving the filter in tests.
#pragma once

#include "filter.hpp"
#include "io.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tlac::testing {

// Hands out `text` at most `chunk` bytes a read, then reports `error` (or the end) once it is used
// up.
class StringReader final : public Reader {
  public:
    explicit StringReader(std::string_view text, std::size_t chunk = SIZE_MAX, int error = 0)
        : text_(text), chunk_(chunk), error_(error) {}

    IoResult read(char* data, std::size_t size) override {
        ++reads;
        if (text_.empty()) {
            return {0, error_};
        }
        const std::size_t n = std::min({size, chunk_, text_.size()});
        std::memcpy(data, text_.data(), n);
        text_.remove_prefix(n);
        return {n, 0};
    }

    std::size_t reads = 0;

  private:
    std::string_view text_;
    std::size_t chunk_;
    int error_;
};

// Never ends: the same line over and over.
class EndlessReader final : public Reader {
  public:
    IoResult read(char* data, std::size_t size) override {
        ++reads;
        constexpr std::string_view line = " mov r0,r1\n";
        for (std::size_t i = 0; i < size; ++i) {
            data[i] = line[(offset_ + i) % line.size()];
        }
        offset_ = (offset_ + size) % line.size();
        return {size, 0};
    }

    std::size_t reads = 0;

  private:
    std::size_t offset_ = 0;
};

// Keeps what it is given; with a limit, takes that many bytes and then fails with ENOSPC.
class StringWriter final : public Writer {
  public:
    explicit StringWriter(std::size_t limit = SIZE_MAX) : limit_(limit) {}

    IoResult write(const char* data, std::size_t size) override {
        ++writes;
        const std::size_t room = limit_ - std::min(limit_, text.size());
        const std::size_t n = std::min(size, room);
        text.append(data, n);
        return {n, n == size ? 0 : ENOSPC};
    }

    std::string text;
    std::size_t writes = 0;

  private:
    std::size_t limit_;
};

inline std::string filter_text(std::string_view input, const FilterSettings& settings = {},
                               BufferSizes sizes = {}, std::size_t chunk = SIZE_MAX) {
    StringReader reader(input, chunk);
    StringWriter writer;
    const FilterStatus status = filter_source(reader, writer, settings, sizes);
    return status.ok() ? writer.text : std::string("<failed>");
}

} // namespace tlac::testing
