// The start of a line, held back while the debug line before the first instruction line may
// still have to come before it. Mostly blanks, which can run on without end: they take one bit
// each, in chunks that are added, never copied.
#pragma once

#include "byte_string.hpp"
#include "output_buffer.hpp"

#include <cstdint>
#include <string_view>

namespace tlac {

class HeldBlanks {
  public:
    HeldBlanks() = default;
    HeldBlanks(const HeldBlanks&) = delete;
    HeldBlanks& operator=(const HeldBlanks&) = delete;
    ~HeldBlanks() { clear(); }

    // Every byte of `blanks` is a space or a tab. False when the memory cannot be had; what was
    // held stays held.
    bool append(std::string_view blanks);
    void write_to(OutputBuffer& output) const {
        expand([&output](std::string_view text) { output.put(text); });
    }
    // Calls `put` with the blanks in order, a few at a time.
    template <class Put> void expand(Put put) const;
    void clear();
    bool empty() const { return count_ == 0; }
    std::uint64_t size() const { return count_; }

  private:
    static constexpr std::size_t CHUNK_WORDS = 8192; // 64 KiB: half a million blanks
    static constexpr std::uint64_t CHUNK_BLANKS = CHUNK_WORDS * 64;
    struct Chunk {
        std::uint64_t words[CHUNK_WORDS]; // bit i of a word: a tab (1) or a space (0)
        Chunk* next = nullptr;
    };

    Chunk* first_ = nullptr;
    Chunk* last_ = nullptr;
    std::uint64_t count_ = 0;
};

template <class Put> void HeldBlanks::expand(Put put) const {
    std::uint64_t left = count_;
    for (const Chunk* chunk = first_; chunk != nullptr && left != 0; chunk = chunk->next) {
        for (std::size_t w = 0; w < CHUNK_WORDS && left != 0; ++w) {
            char text[64];
            for (unsigned k = 0; k < 64; ++k) {
                text[k] = (chunk->words[w] >> k) & 1 ? '\t' : ' ';
            }
            const auto n = static_cast<std::size_t>(left < 64 ? left : 64);
            put(std::string_view(text, n));
            left -= n;
        }
    }
}

// Any bytes: those up to the last non-blank one as they are (labels are short), the blanks after
// them as bits.
class HeldPrefix {
  public:
    bool append(std::string_view bytes);
    void write_to(OutputBuffer& output) const;
    void clear();

  private:
    ByteString bytes_;
    HeldBlanks blanks_;
};

} // namespace tlac
