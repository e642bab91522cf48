/*
 * Keeps the start of a line in compact form until it can be written. Text up to the last non-blank
 * byte sits in a byte string, and the blanks after it are kept as single bits. When a non-blank
 * byte follows held blanks, HeldPrefix::append turns those blanks back into bytes first, so
 * writing the byte string and then the blanks restores the original order.
 */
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
        // A chunk is added when the count reaches a multiple of CHUNK_BLANKS; at other counts
        // last_ still has room.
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
        // The words of a new chunk are uninitialised, so the first write to a word must store, not
        // OR. With bit = 60 and 10 blanks, 4 land here and 6 open the next word.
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
        // Room is reserved before anything moves, because the callback given to expand cannot
        // report a failure.
        if (blanks_.size() > SIZE_MAX - others || !bytes_.reserve_more(blanks_.size() + others)) {
            return false;
        }
        blanks_.expand([this](std::string_view text) { bytes_.put(text); });
        blanks_.clear();
        bytes_.put(bytes.substr(0, others));
        bytes.remove_prefix(others);
    }
    return true;
}

void HeldPrefix::write_to(OutputBuffer& output) const {
    output.put(bytes_.view());
    blanks_.write_to(output);
}

void HeldPrefix::clear() {
    bytes_.clear();
    blanks_.clear();
}

} // namespace tlac
