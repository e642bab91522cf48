#include "held_prefix.hpp"

#include "line_rules.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tlac {

bool HeldBlanks::append(std::string_view blanks) {
    std::size_t i = 0;
    while (i < blanks.size()) {
        const std::uint64_t at = count_ % CHUNK_BLANKS;
        if (at == 0) {
            void* const room = std::malloc(sizeof(Chunk));
            if (room == nullptr) {
                return false;
            }
            Chunk* const chunk = new (room) Chunk;
            (last_ != nullptr ? last_->next : first_) = chunk;
            last_ = chunk;
        }
        std::uint64_t& word = last_->words[at / 64];
        const unsigned bit = at % 64;
        // The rest of this word, 64 blanks at a time once the word starts fresh.
        const std::size_t n = std::min<std::size_t>(64 - bit, blanks.size() - i);
        std::uint64_t bits = 0;
        for (std::size_t k = 0; k < n; ++k) {
            bits |= std::uint64_t{blanks[i + k] == '\t'} << k;
        }
        word = bit == 0 ? bits : word | (bits << bit);
        count_ += n;
        i += n;
    }
    return true;
}

void HeldBlanks::clear() {
    while (first_ != nullptr) {
        Chunk* const next = first_->next;
        std::free(first_);
        first_ = next;
    }
    last_ = nullptr;
    count_ = 0;
}

bool HeldPrefix::append(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto other = std::find_if_not(bytes.begin(), bytes.end(), is_blank);
        const std::size_t blanks = static_cast<std::size_t>(other - bytes.begin());
        if (!blanks_.append(bytes.substr(0, blanks))) {
            return false;
        }
        bytes.remove_prefix(blanks);
        if (bytes.empty()) {
            break;
        }
        // A byte after blanks: they move in front of it, as bytes.
        const auto blank = std::find_if(bytes.begin(), bytes.end(), is_blank);
        const std::size_t others = static_cast<std::size_t>(blank - bytes.begin());
        if (!make_room(blanks_.size() + others)) {
            return false;
        }
        blanks_.expand([this](std::string_view text) { put_bytes(text); });
        blanks_.clear();
        put_bytes(bytes.substr(0, others));
        bytes.remove_prefix(others);
    }
    return true;
}

bool HeldPrefix::make_room(std::uint64_t extra) {
    if (extra > capacity_ - size_) {
        std::size_t capacity = std::max<std::size_t>(64, capacity_);
        while (capacity - size_ < extra) {
            if (capacity > SIZE_MAX / 2) {
                return false;
            }
            capacity *= 2;
        }
        void* const grown = std::realloc(bytes_.get(), capacity);
        if (grown == nullptr) {
            return false;
        }
        static_cast<void>(bytes_.release());
        bytes_.reset(static_cast<char*>(grown));
        capacity_ = capacity;
    }
    return true;
}

void HeldPrefix::put_bytes(std::string_view bytes) {
    if (!bytes.empty()) {
        std::memcpy(bytes_.get() + size_, bytes.data(), bytes.size());
        size_ += bytes.size();
    }
}

void HeldPrefix::write_to(OutputBuffer& output) const {
    output.put({bytes_.get(), size_});
    blanks_.write_to(output);
}

void HeldPrefix::clear() {
    size_ = 0;
    blanks_.clear();
}

} // namespace tlac
