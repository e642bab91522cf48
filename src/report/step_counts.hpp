// What step traces are counted into: the steps per address, and the load bias that ties a
// PIE's run-time steps to the program's link-time code.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tlac::report {

// Counts per address, in memory that grows with the number of distinct addresses only.
class AddressCounts {
  public:
    struct Slot {
        std::uint64_t address = 0;
        std::uint64_t count = 0;
        std::int32_t tag = -2;     // for the caller: -2 until it sets one
        std::int64_t segment = -2; // the same
        bool used = false;
    };
    AddressCounts();
    // The count of `address`, made on first use.
    std::uint64_t& operator[](std::uint64_t address) { return slot(address).count; }
    // Valid until the next new address.
    Slot& slot(std::uint64_t address);
    template <class F> void for_each(F f) const {
        for (const Slot& slot : slots_) {
            if (slot.used)
                f(slot.address, slot.count);
        }
    }
    std::size_t size() const { return used_; }

  private:
    void grow();
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

// The bias to take out of a PIE's run-time step addresses: a multiple of the page size that
// puts every sampled address into an executable segment, chosen among several by how many of
// them land on the program's code. `fits` says whether a link-time address is known code.
// Returns false where no such bias exists.
bool find_load_bias(const std::vector<std::uint64_t>& sample,
                    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& segments,
                    const std::function<bool(std::uint64_t)>& is_code, std::uint64_t& bias);

enum class BiasFit { found, none, ambiguous };

// The same, where `holds` gives the first bytes at a link-time address of known code (nullopt
// elsewhere): every step is a trace point and trace points begin alike, so a candidate scores
// the addresses that hold what the first one holds. Code with line information beside a small
// traced part fits many candidates by place alone, but not by its bytes. A best score that two
// candidates share is `ambiguous` (`bias` is then the first of them).
BiasFit fit_load_bias(const std::vector<std::uint64_t>& sample,
                      const std::vector<std::pair<std::uint64_t, std::uint64_t>>& segments,
                      const std::function<std::optional<std::uint32_t>(std::uint64_t)>& holds,
                      std::uint64_t& bias);

} // namespace tlac::report
