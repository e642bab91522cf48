/*
 * Steps are counted in an open-addressed hash table: slot() finds or claims the place of an
 * address, and grow() doubles the table when it gets half full, which moves the slots. The search
 * for a load bias does not use that table. fit_load_bias tries page-aligned candidates segment by
 * segment and scores each by how many sampled addresses share one key, and find_load_bias runs the
 * same search with a yes-or-no test for code.
 */
#include "step_counts.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace tlac::report {

AddressCounts::AddressCounts() : slots_(1024) {}

AddressCounts::Slot& AddressCounts::slot(std::uint64_t address) {
    // The size starts at 1024 and only doubles, so it stays a power of two and the mask can wrap
    // an index.
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = (address * 0x9e3779b97f4a7c15ull) >> 20 & mask;
    for (;;) {
        Slot& slot = slots_[at];
        if (slot.used && slot.address == address)
            return slot;
        if (!slot.used) {
            // Keeping at least half the slots free lets a probe end. With 1024 slots the 513th
            // address gives 513 * 2 = 1026, so the table grows and the lookup starts again under
            // the new mask.
            if ((used_ + 1) * 2 > slots_.size()) {
                grow();
                return this->slot(address);
            }
            slot.used = true;
            slot.address = address;
            ++used_;
            return slot;
        }
        at = (at + 1) & mask;
    }
}

void AddressCounts::grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    used_ = 0;
    for (const Slot& slot : old) {
        if (slot.used)
            this->slot(slot.address) = slot;
    }
}

bool find_load_bias(const std::vector<std::uint64_t>& sample,
                    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& segments,
                    const std::function<bool(std::uint64_t)>& is_code, std::uint64_t& bias) {
    // Known code gets the same key 0 everywhere, so the score becomes the plain number of sampled
    // addresses that hit code.
    const auto holds = [&](std::uint64_t address) -> std::optional<std::uint32_t> {
        return is_code(address) ? std::optional<std::uint32_t>(0) : std::nullopt;
    };
    return fit_load_bias(sample, segments, holds, bias) != BiasFit::none;
}

BiasFit fit_load_bias(const std::vector<std::uint64_t>& sample,
                      const std::vector<std::pair<std::uint64_t, std::uint64_t>>& segments,
                      const std::function<std::optional<std::uint32_t>(std::uint64_t)>& holds,
                      std::uint64_t& bias) {
    if (sample.empty())
        return BiasFit::none;
    constexpr std::uint64_t page = 4096;
    const auto [low, high] = std::minmax_element(sample.begin(), sample.end());
    std::size_t best_score = 0;
    std::size_t best_candidates = 0;
    bool found = false;
    // Up to 256 of the addresses score each candidate: enough to tell code from a trace point.
    const std::size_t stride = (sample.size() + 255) / 256;
    std::vector<std::uint32_t> keys;
    for (const auto& [start, end] : segments) {
        // Every address a - b within [start, end): b in (high - end, low - start].
        if (*low < start || *high - *low >= end - start)
            continue;
        // For a segment 0x1000 to 0x3000 and addresses 0x401100 to 0x402200, top is 0x400000 and
        // floor 0x3ff201, so 0x400000 is the one candidate.
        const std::uint64_t top = (*low - start) / page * page;
        const std::uint64_t floor = *high + 1 > end ? *high + 1 - end : 0;
        for (std::uint64_t candidate = top, tries = 0; candidate >= floor && tries < 4096;
             ++tries) {
            keys.clear();
            for (std::size_t i = 0; i < sample.size(); i += stride) {
                if (const auto key = holds(sample[i] - candidate))
                    keys.push_back(*key);
            }
            std::sort(keys.begin(), keys.end());
            std::size_t score = 0;
            for (std::size_t i = 0, run = 0; i < keys.size(); ++i) {
                run = i > 0 && keys[i] == keys[i - 1] ? run + 1 : 1;
                score = std::max(score, run);
            }
            if (!found || score > best_score) {
                found = true;
                best_score = score;
                best_candidates = 0;
                bias = candidate;
            }
            best_candidates += score == best_score;
            if (candidate < page)
                break;
            candidate -= page;
        }
    }
    if (!found)
        return BiasFit::none;
    // Where no candidate hits code, the score is 0 and the first candidate tried is still reported
    // as found.
    return best_score > 0 && best_candidates > 1 ? BiasFit::ambiguous : BiasFit::found;
}

} // namespace tlac::report
