/*
 * Reads the data files one after another and adds them up into a single table of counts by
 * address, kept in the program's address space. Each input is tried first as a counts file, then
 * as a cells dump, and is otherwise taken for a step trace. The first two bring ready counts,
 * while a trace is counted step by step, with its load bias taken out and its conditional branches
 * tallied from pairs of neighbouring steps. The table also remembers per address what was looked
 * up for it, so later steps there skip the search.
 */
#include "data.hpp"

#include "cells.hpp"
#include "counts_file.hpp"
#include "files.hpp"

#include <algorithm>
#include <unordered_map>

namespace tlac::report {

namespace {

// A Thumb address may carry its state in the lowest bit; the line table's never does.
std::uint64_t code_address(const Program& program, std::uint64_t address) {
    return program.machine == 40 ? address & ~std::uint64_t{1} : address;
}

// The first bytes of a data file, enough to tell a counts file from a step trace.
std::string first_bytes(InputStream& in, std::size_t size) {
    std::string start(size, '\0');
    std::size_t used = 0;
    // A read may give fewer bytes than asked for, so it repeats until the size is reached or the
    // input ends. The result is shorter than `size` only at the end of the input, which the
    // truncation check in read_data relies on.
    while (used < size) {
        const std::size_t got = in.read(start.data() + used, size - used);
        if (got == 0)
            break;
        used += got;
    }
    start.resize(used);
    return start;
}

// The bias for one step trace of a PIE, worked out from its first block of steps.
std::uint64_t step_bias(const Program& program, const std::uint64_t* steps, std::size_t count,
                        const std::string& name) {
    std::vector<std::uint64_t> sample(steps, steps + std::min<std::size_t>(count, 4096));
    std::sort(sample.begin(), sample.end());
    sample.erase(std::unique(sample.begin(), sample.end()), sample.end());
    const auto in_code = [&](std::uint64_t address) {
        for (const AddressRange& range : program.executable_segments) {
            if (address >= range.start && address < range.end)
                return true;
        }
        return false;
    };
    // Steps that already lie in the executable segments need nothing taken out.
    if (std::all_of(sample.begin(), sample.end(), in_code))
        return 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (const AddressRange& range : program.executable_segments)
        ranges.emplace_back(range.start, range.end);
    // The segments are kept with the program's bias added, the candidate address is not, so it is
    // added here. Code from kit files does not count as a match.
    const auto is_code = [&](std::uint64_t address) {
        const std::int64_t at = find_segment(program.segments, address + program.bias);
        return at >= 0 && !program.kit_file[program.segments[at].file];
    };
    std::uint64_t bias = 0;
    if (!find_load_bias(sample, ranges, is_code, bias)) {
        // Not an error: such steps are reported as matching no line.
        write_standard_error("tlac-report: " + name + ": its steps fall into " + program.path +
                             "'s code at no load address, so none was taken out (give "
                             "--load-address)\n");
        return 0;
    }
    return bias;
}

} // namespace

Data read_data(const Program& program, const std::vector<std::string>& inputs,
               std::optional<std::uint64_t> load_address, const StepSink* step) {
    Data data;
    AddressCounts& counts = data.counts;
    // The conditional branches that end segments: each step after one says which way it went.
    struct BranchGroup {
        // One group per segment, though program.branches may list several targets for it.
        std::uint32_t segment;
        std::uint64_t fall_through;
        std::vector<std::uint64_t> targets;
        std::uint64_t taken = 0;
        std::uint64_t not_taken = 0;
    };
    std::vector<BranchGroup> groups;
    std::unordered_map<std::uint32_t, std::int32_t> group_of;
    for (const auto& [segment, target] : program.branches) {
        // The size is taken before the push, so it is the new group's index. Entries (5, 0x40) and
        // (5, 0x60) make one group with two targets.
        auto [entry, added] =
            group_of.try_emplace(segment, static_cast<std::int32_t>(groups.size()));
        if (added)
            groups.push_back({segment, program.segments[segment].end, {}});
        groups[entry->second].targets.push_back(target);
    }
    const auto group_at = [&](std::uint64_t address) -> std::int32_t {
        const std::int64_t segment = find_segment(program.segments, address);
        if (segment < 0)
            return -1;
        const auto group = group_of.find(static_cast<std::uint32_t>(segment));
        return group == group_of.end() ? -1 : group->second;
    };
    bool any_steps = false;
    for (const std::string& input : inputs) {
        InputStream in(input);
        std::string start = first_bytes(in, COUNTS_MAGIC.size());
        if (!start.empty() && start.size() < COUNTS_MAGIC.size() &&
            COUNTS_MAGIC.substr(0, start.size()) == start)
            throw Failure(in.name(), "truncated counts file: " + std::to_string(start.size()) +
                                         " bytes, less than the 32 of a header");
        if (start == COUNTS_MAGIC) {
            // The first bytes have already left the stream, so they are put back in front.
            std::string bytes = start + read_rest(in);
            const CountsFile file = parse_counts(bytes, in.name());
            check_counts_match(file, in.name(), program.machine, program.build_id, program.path);
            for (const CountRecord& record : file.records) {
                std::uint64_t& slot = counts[code_address(program, record.address) + program.bias];
                // Files that share an address add up, and a sum that would overflow stays at the
                // maximum instead of wrapping to a small count.
                slot = slot > UINT64_MAX - record.count ? UINT64_MAX : slot + record.count;
            }
            data.complete = true;
            data.files.push_back({in.name(), true, file.records.size(), 0});
            continue;
        }
        // A firmware's cells dump, or a serial log with dumps in it (cells.hpp).
        if (CountsFile cells; read_cells_input(in, start, program, cells)) {
            for (const CountRecord& record : cells.records) {
                std::uint64_t& slot = counts[code_address(program, record.address) + program.bias];
                slot = slot > UINT64_MAX - record.count ? UINT64_MAX : slot + record.count;
            }
            data.complete = true;
            data.files.push_back({in.name(), true, cells.records.size(), 0});
            continue;
        }
        std::uint64_t steps = 0;
        // Starts afresh for each file, so the last step of one trace is never paired with the
        // first of the next.
        std::int32_t previous = -1; // the branch group of the step before
        any_steps = true;
        std::uint64_t bias = load_address.value_or(0);
        bool bias_known = load_address.has_value() || program.kind != ElfKind::position_independent;
        read_steps(in, std::move(start), [&](const std::uint64_t* addresses, std::size_t n) {
            // Steps arrive in blocks; the bias found from the first one holds for the whole file.
            if (!bias_known) {
                bias = step_bias(program, addresses, n, in.name());
                bias_known = true;
            }
            // May wrap below zero, which the unsigned addition undoes: with a program bias of
            // 0x1000 and a load bias of 0x5000, step 0x5100 becomes 0x1100.
            const std::uint64_t shift = program.bias - bias;
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint64_t address = code_address(program, addresses[i]) + shift;
                AddressCounts::Slot& slot = counts.slot(address);
                ++slot.count;
                // -2 means not looked up yet; -1 is a result too, an address with no branch group.
                if (slot.tag == -2)
                    slot.tag = group_at(address);
                if (previous >= 0) {
                    BranchGroup& group = groups[previous];
                    // With a fall-through of 0x110 and a target of 0x200, a next step at 0x200
                    // counts as taken. A step to neither address counts for neither way.
                    if (address == group.fall_through)
                        ++group.not_taken;
                    else if (std::find(group.targets.begin(), group.targets.end(), address) !=
                             group.targets.end())
                        ++group.taken;
                }
                previous = slot.tag;
                if (step) {
                    // The sink gets the address as the trace has it, but the segment found for the
                    // shifted one.
                    if (slot.segment == -2)
                        slot.segment = find_segment(program.segments, address);
                    (*step)(slot.segment, addresses[i]);
                }
            }
            steps += n;
        });
        data.files.push_back({in.name(), false, steps, bias});
    }
    if (any_steps) {
        // Branches that were never reached are listed too, with both counts zero.
        for (const BranchGroup& group : groups)
            data.branches.push_back({group.segment, group.taken, group.not_taken});
    }
    return data;
}

} // namespace tlac::report
