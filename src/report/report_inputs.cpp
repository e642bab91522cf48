#include "report_inputs.hpp"

#include "architecture.hpp"
#include "cells.hpp"
#include "counts_file.hpp"
#include "input_file.hpp"
#include "merge.hpp"
#include "module.hpp"
#include "step_counts.hpp"
#include "step_trace.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

namespace tlac::report {

namespace {

// A Thumb address may carry its state in the lowest bit; the line table's never does.
std::uint64_t code_address(unsigned machine, std::uint64_t address) {
    return tlac::arch::odd_code_addresses(machine) ? address & ~std::uint64_t{1} : address;
}

std::string address_text(std::uint64_t address) {
    char text[24];
    std::snprintf(text, sizeof text, "%#llx", static_cast<unsigned long long>(address));
    return text;
}

std::string shown_id(const std::string& id) {
    return id.empty() ? std::string("none") : hex(id);
}

// The first bytes of a data file, enough to tell a counts file from a step trace.
std::string first_bytes(InputStream& in, std::size_t size) {
    std::string start(size, '\0');
    std::size_t used = 0;
    while (used < size) {
        const std::size_t got = in.read(start.data() + used, size - used);
        if (got == 0)
            break;
        used += got;
    }
    start.resize(used);
    return start;
}

bool is_folder(const std::string& path) {
    struct stat info;
    return path != "-" && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_counts(std::string_view start) {
    return start.substr(0, COUNTS_PREFIX.size()) == COUNTS_PREFIX;
}

// The 4 bytes at an address of the program's code sections (0 where they end sooner).
std::uint32_t first_word(const Program& program, std::uint64_t address) {
    auto after = std::upper_bound(
        program.code.begin(), program.code.end(), address,
        [](std::uint64_t value, const Program::Code& code) { return value < code.start; });
    if (after == program.code.begin())
        return 0;
    const Program::Code& code = *(after - 1);
    if (address - code.start + 4 > code.bytes.size())
        return 0;
    std::uint32_t word = 0;
    std::memcpy(&word, code.bytes.data() + (address - code.start), 4);
    return word;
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
    if (std::all_of(sample.begin(), sample.end(), in_code))
        return 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (const AddressRange& range : program.executable_segments)
        ranges.emplace_back(range.start, range.end);
    // The first bytes at an address of the program's own code with line information.
    const auto holds = [&](std::uint64_t address) -> std::optional<std::uint32_t> {
        const std::uint64_t at_address = code_address(program.machine, address) + program.bias;
        const std::int64_t at = find_segment(program.segments, at_address);
        if (at < 0 || program.kit_file[program.segments[at].file])
            return std::nullopt;
        return first_word(program, at_address);
    };
    std::uint64_t bias = 0;
    const BiasFit fit = fit_load_bias(sample, ranges, holds, bias);
    if (fit == BiasFit::ambiguous)
        throw Failure(name, "its steps fit " + program.path +
                                "'s code at several load addresses: give the one it ran at "
                                "with --load-address");
    if (fit == BiasFit::none) {
        // Not an error: such steps are reported as matching no line.
        say("tlac-report", name + ": its steps fall into " + program.path +
                               "'s code at no load address, so none was taken out (give "
                               "--load-address)");
        return 0;
    }
    return bias;
}

// One module's counts: per trace point of its tlac_counts section, in the section's order,
// as every block of it lists them. Memory grows with the module, not with the data.
struct Module {
    ModuleFile file;
    const Program* program = nullptr; // the first operand's, read already
    std::vector<std::uint64_t> addresses;
    std::vector<std::uint64_t> counts;
    bool table = false;         // the counts are allocated
    bool addresses_set = false; // from the ELF file, or else from the first block
    bool folded = false;
    bool hits = true; // every count 0 or 1, as the hit form writes them
};

bool in_code(const ModuleFile& file, std::uint64_t address) {
    for (const AddressRange& range : file.executable_segments) {
        if (address >= range.start && address < range.end)
            return true;
    }
    return false;
}

// Whether a block's number of records fits the module: that of its trace points, or, where
// the file has no tlac_counts section, no more than it has bytes of code.
bool fits(const ModuleFile& file, const CountsBlock& block) {
    return file.machine == block.machine && (file.trace_points ? *file.trace_points == block.records
                                                               : block.records <= file.code_bytes);
}

class Modules {
  public:
    explicit Modules(bool ignore_missing) : ignore_missing_(ignore_missing) {}

    // The first one named for a build ID is the one used.
    void add(ModuleFile file, const Program* program, bool named) {
        named_ += named;
        if (!file.build_id.empty()) {
            if (!by_id_.try_emplace(file.build_id, modules_.size()).second)
                return;
        } else {
            for (const std::size_t at : without_id_) {
                if (modules_[at].file.path == file.path)
                    return;
            }
            without_id_.push_back(modules_.size());
        }
        modules_.push_back({std::move(file), program, {}, {}, false, false, false});
    }
    void searched_folder() { ++folders_; }
    // One program named and nothing searched: today's command line, PROGRAM DATA...
    bool one_program() const { return named_ == 1 && folders_ == 0 && !modules_.empty(); }

    // The module of a block: by build ID (by the number of records, for a module without
    // one), else the ELF file at the path it was loaded from. Null where it is missing and
    // --ignore-missing is given; throws Failure where it is missing otherwise.
    Module* find(const CountsBlock& block, const std::string& name) {
        if (!block.build_id.empty()) {
            const auto known = by_id_.find(block.build_id);
            if (known != by_id_.end())
                return &modules_[known->second];
        } else {
            for (const std::size_t at : without_id_) {
                if (fits(modules_[at].file, block))
                    return &modules_[at];
            }
        }
        const std::string key = block.build_id + '\0' + block.path;
        std::string other;
        if (!block.path.empty() && tried_.insert(key).second) {
            try {
                ModuleFile file = read_module_file(block.path);
                if (file.build_id == block.build_id &&
                    (!block.build_id.empty() || fits(file, block))) {
                    add(std::move(file), nullptr, false);
                    return &modules_.back();
                }
                other = ", not the build " + shown_id(file.build_id) + " at that path";
            } catch (const Failure& failure) {
                other = " (" + failure.reason + ")";
            }
        }
        // One program named and nothing searched: the counts are of another build of it.
        if (one_program() && block.path.empty()) {
            const ModuleFile& only = modules_.front().file;
            check_counts_match(block, name, only.machine, only.build_id, only.path);
            if (block.build_id.empty())
                throw Failure(name, "a counts file without a build ID whose " +
                                        std::to_string(block.records) + " records do not fit " +
                                        only.path + " (link with --build-id)");
        }
        const std::string what =
            (block.path.empty() ? std::string("the module") : "the module " + block.path) +
            " of build ID " + shown_id(block.build_id) + other;
        if (!ignore_missing_)
            throw Failure(name, "no ELF file for " + what +
                                    " (name it or a folder that holds it; --ignore-missing "
                                    "leaves its counts out)");
        if (warned_.insert(key).second)
            say("tlac-report", name + ": no ELF file for " + what + ": its counts are left out");
        return nullptr;
    }

    std::deque<Module>& all() { return modules_; }

  private:
    bool ignore_missing_;
    std::size_t named_ = 0;
    std::size_t folders_ = 0;
    std::deque<Module> modules_; // stable addresses
    std::unordered_map<std::string, std::size_t> by_id_;
    std::vector<std::size_t> without_id_;
    std::unordered_set<std::string> tried_;
    std::unordered_set<std::string> warned_;
};

// Folds one counts file's blocks into their modules. Returns the records and blocks read.
std::pair<std::uint64_t, std::uint64_t>
fold_counts(InputStream& in, std::string_view start, Modules& modules,
            std::optional<std::pair<std::string, CountsBlock>>& foreign) {
    CountsReader reader(
        in.name(), [&](char* data, std::size_t size) { return in.read(data, size); }, start,
        in.regular_size());
    const std::string& name = in.name();
    std::uint64_t records = 0, blocks = 0;
    CountsBlock block;
    while (reader.next(block)) {
        Module* module = modules.find(block, name);
        if (!module) {
            reader.skip();
            continue;
        }
        const ModuleFile& file = module->file;
        check_counts_match(block, name, file.machine, file.build_id, file.path);
        // Checked before a record is read: memory is that of the module's trace points.
        if (file.trace_points && *file.trace_points != block.records)
            throw Failure(name, std::to_string(block.records) + " records, but " + file.path +
                                    " has " + std::to_string(*file.trace_points) +
                                    " trace points (a counts file of another build)");
        if (!file.trace_points && block.records > file.code_bytes)
            throw Failure(name, std::to_string(block.records) + " records, more than " + file.path +
                                    " has bytes of code");
        if (!module->table) {
            module->addresses = trace_point_addresses(file);
            module->addresses_set = !module->addresses.empty();
            if (!module->addresses_set)
                module->addresses.assign(block.records, 0);
            module->counts.assign(block.records, 0);
            module->table = true;
        } else if (module->counts.size() != block.records) {
            throw Failure(name, "corrupt counts file: " + std::to_string(block.records) +
                                    " records, but an earlier block of " + file.path + " had " +
                                    std::to_string(module->counts.size()));
        }
        const bool first = !module->addresses_set;
        // Without a build ID, the addresses must fit too.
        const bool check_code = first && block.build_id.empty();
        std::size_t at = 0;
        const bool whole = reader.records([&](const CountRecord* record, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i, ++at) {
                const std::uint64_t address = record[i].address;
                if (first) {
                    if (check_code && !in_code(file, address))
                        throw Failure(name, "a counts file without a build ID whose record " +
                                                std::to_string(at) + " at " +
                                                address_text(address) + " is not in " + file.path +
                                                "'s code (link with --build-id)");
                    module->addresses[at] = address;
                } else if (module->addresses[at] != address) {
                    const std::string where = "record " + std::to_string(at) + " is at " +
                                              address_text(address) + ", but " + file.path +
                                              "'s trace point " + std::to_string(at) + " is at " +
                                              address_text(module->addresses[at]);
                    throw Failure(name, block.build_id.empty()
                                            ? "a counts file without a build ID that does not "
                                              "fit: " +
                                                  where + " (link with --build-id)"
                                            : "corrupt counts file: " + where);
                }
                module->counts[at] = add_counts(module->counts[at], record[i].count);
                module->hits = module->hits && record[i].count <= 1;
            }
        });
        if (!whole)
            break;
        module->addresses_set = true;
        module->folded = true;
        if (!foreign && module != &modules.all().front())
            foreign = std::make_pair(name, block);
        records += block.records;
        ++blocks;
    }
    if (reader.torn())
        say("tlac-report", name + ": a block cut short at offset " +
                               std::to_string(*reader.torn()) +
                               " (a run that did not finish writing): the blocks before it are "
                               "used");
    return {records, blocks};
}

// The conditional branches that end segments: each step after one says which way it went.
class Branches {
  public:
    explicit Branches(const Program& program) : program_(program) {
        for (const auto& [segment, target] : program.branches) {
            auto [entry, added] =
                group_of_.try_emplace(segment, static_cast<std::int32_t>(groups_.size()));
            if (added)
                groups_.push_back({segment, program.segments[segment].end, {}});
            groups_[entry->second].targets.push_back(target);
        }
    }
    std::int32_t group_at(std::uint64_t address) const {
        const std::int64_t segment = find_segment(program_.segments, address);
        if (segment < 0)
            return -1;
        const auto group = group_of_.find(static_cast<std::uint32_t>(segment));
        return group == group_of_.end() ? -1 : group->second;
    }
    void step(std::int32_t previous, std::uint64_t address) {
        if (previous < 0)
            return;
        Group& group = groups_[previous];
        if (address == group.fall_through)
            ++group.not_taken;
        else if (std::find(group.targets.begin(), group.targets.end(), address) !=
                 group.targets.end())
            ++group.taken;
    }
    std::vector<SegmentBranch> outcomes() const {
        std::vector<SegmentBranch> out;
        for (const Group& group : groups_)
            out.push_back({group.segment, group.taken, group.not_taken});
        return out;
    }

  private:
    struct Group {
        std::uint32_t segment;
        std::uint64_t fall_through;
        std::vector<std::uint64_t> targets;
        std::uint64_t taken = 0;
        std::uint64_t not_taken = 0;
    };
    const Program& program_;
    std::vector<Group> groups_;
    std::unordered_map<std::uint32_t, std::int32_t> group_of_;
};

// The distinct step addresses outside the program's code that a report takes.
constexpr std::uint64_t MAX_OUTSIDE = 1 << 16;

// Whether an address (in the program's space) is code of the program.
bool in_program(const Program& program, std::uint64_t address) {
    if (find_segment(program.segments, address) >= 0)
        return true;
    const std::uint64_t link = address - program.bias;
    return std::any_of(
        program.executable_segments.begin(), program.executable_segments.end(),
        [&](const AddressRange& range) { return link >= range.start && link < range.end; });
}

// Reads one step trace of the first program into `counts`. Returns its summary.
DataSummary read_step_trace(InputStream& in, std::string start, const Program& program,
                            std::optional<std::uint64_t> load_address, AddressCounts& counts,
                            Branches& branches, std::uint64_t& outside, const StepSink* step) {
    std::uint64_t steps = 0;
    std::int32_t previous = -1; // the branch group of the step before
    std::uint64_t bias = load_address.value_or(0);
    bool bias_known = load_address.has_value() || program.kind != ElfKind::position_independent;
    read_steps(
        in.name(), [&](char* data, std::size_t size) { return in.read(data, size); }, start,
        [&](const std::uint64_t* addresses, std::size_t n) {
            if (!bias_known) {
                bias = step_bias(program, addresses, n, in.name());
                bias_known = true;
            }
            const std::uint64_t shift = program.bias - bias;
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint64_t address = code_address(program.machine, addresses[i]) + shift;
                AddressCounts::Slot& slot = counts.slot(address);
                ++slot.count;
                if (slot.tag == -2) {
                    slot.tag = branches.group_at(address);
                    // Memory follows the program's code: a trace whose steps keep landing
                    // outside it is not this program's.
                    if (slot.tag < 0 && !in_program(program, address) && ++outside > MAX_OUTSIDE)
                        throw Failure(in.name(), "more than " + std::to_string(MAX_OUTSIDE) +
                                                     " distinct step addresses outside " +
                                                     program.path +
                                                     "'s code: not a step trace of it (or give "
                                                     "--load-address)");
                }
                branches.step(previous, address);
                previous = slot.tag;
                if (step) {
                    if (slot.segment == -2)
                        slot.segment = find_segment(program.segments, address);
                    (*step)(slot.segment, addresses[i]);
                }
            }
            steps += n;
        });
    return {in.name(), false, steps, bias};
}

// What each operand is: every module is found first, so that each counts block finds its own
// as it is read.
enum class OperandKind { folder, inner_folder, elf, data };

struct Operands {
    std::vector<OperandKind> kinds;
    bool any_data = false;
    bool any_folder = false;
};

// For each folder among the operands, in their order, whether it lies inside another one named
// (counts/ in the build tree): it is searched once, as part of the outer one, so that its
// counts do not count twice.
std::vector<bool> inner_folders(const std::vector<std::string>& operands) {
    std::vector<std::string> real_folders;
    for (const std::string& operand : operands) {
        if (is_folder(operand)) {
            char* real = ::realpath(operand.c_str(), nullptr);
            real_folders.push_back(real ? std::string(real) + "/" : operand + "/");
            std::free(real);
        }
    }
    std::vector<bool> inner(real_folders.size(), false);
    for (std::size_t folder = 0; folder < real_folders.size(); ++folder)
        for (std::size_t j = 0; j < real_folders.size(); ++j) {
            const std::string& other = real_folders[j];
            if (j != folder && real_folders[folder].compare(0, other.size(), other) == 0 &&
                (other.size() < real_folders[folder].size() || j < folder))
                inner[folder] = true;
        }
    return inner;
}

// The modules of a folder: its linked programs and libraries (counts come from those alone).
// Whether it holds any ELF or counts file; `any_data` is set where it holds counts.
bool add_folder_modules(const Inputs& inputs, const std::string& folder, Modules& modules,
                        bool& any_data) {
    bool found = false;
    walk_folder(folder, [&](const std::string& path, std::string_view start) {
        if (is_counts(start)) {
            found = true;
            any_data = true;
        } else if (is_elf(start)) {
            found = true;
            ModuleFile file;
            try {
                file = read_module_file(path);
            } catch (const Failure&) {
                return; // not one of ours
            }
            if (file.kind != ElfKind::relocatable) {
                if (inputs.input)
                    inputs.input(path);
                modules.add(std::move(file), nullptr, false);
            }
        }
    });
    return found;
}

Operands find_modules(const Inputs& inputs, Modules& modules) {
    Operands found;
    const std::vector<bool> inner = inner_folders(inputs.operands);
    std::size_t folder_index = 0;
    for (const std::string& operand : inputs.operands) {
        if (is_folder(operand)) {
            found.any_folder = true;
            if (inner[folder_index++]) {
                found.kinds.push_back(OperandKind::inner_folder);
                continue;
            }
            found.kinds.push_back(OperandKind::folder);
            modules.searched_folder();
            if (!add_folder_modules(inputs, operand, modules, found.any_data))
                throw Failure(operand, "no ELF file or counts file in this folder");
            continue;
        }
        if (operand != "-") {
            InputStream in(operand);
            if (is_elf(first_bytes(in, 4))) {
                found.kinds.push_back(OperandKind::elf);
                modules.add(read_module_file(operand), nullptr, true);
                continue;
            }
        }
        found.kinds.push_back(OperandKind::data);
        found.any_data = true;
    }
    return found;
}

// The data as it is folded: counts into their modules, and steps and cells into the first
// program's addresses.
struct DataState {
    AddressCounts step_counts;
    std::optional<Branches> branches;
    bool any_steps = false;
    bool cells_hits = false;   // and they are the hit form's
    bool cells_read = false;   // a firmware's cells: every trace point of the first program
    std::uint64_t outside = 0; // distinct step addresses outside the program's code
    // The first block that went to another module than the first one named.
    std::optional<std::pair<std::string, CountsBlock>> foreign;
};

// One data file: a counts file, a firmware's cells dump or serial log, or a step trace. A
// counts file read as part of a folder (`summed`) is added to the folder's row.
void read_data_file(const Inputs& inputs, const StepSink* step, Modules& modules, DataState& data,
                    Report& report, InputStream& in, bool summed, DataSummary& folder_row) {
    std::string start = first_bytes(in, COUNTS_PREFIX.size());
    if (is_counts(start) || (!start.empty() && start.size() < COUNTS_PREFIX.size() &&
                             COUNTS_PREFIX.substr(0, start.size()) == start)) {
        const auto [records, blocks] = fold_counts(in, start, modules, data.foreign);
        if (summed) {
            folder_row.items += records;
            folder_row.blocks += blocks;
            ++folder_row.files;
        } else {
            report.files.push_back({in.name(), true, records, 0, 0, blocks});
        }
        return;
    }
    // A firmware's cells dump, or a serial log with dumps in it (cells.hpp), of the first
    // program named.
    if (CellCounts cells; inputs.program && read_cells_input(in, start, *inputs.program, cells)) {
        const Program& program = *inputs.program;
        for (const CountRecord& record : cells.records) {
            std::uint64_t& slot =
                data.step_counts[code_address(program.machine, record.address) + program.bias];
            slot = add_counts(slot, record.count);
        }
        data.cells_read = true;
        data.cells_hits = cells.hits;
        report.files.push_back({in.name(), true, cells.records.size(), 0, 0, 1});
        return;
    }
    if (!inputs.program)
        throw Failure(in.name(), "a step trace, but no program named before it (a step "
                                 "trace belongs to the first program named)");
    if (!data.branches)
        data.branches.emplace(*inputs.program);
    data.any_steps = true;
    report.files.push_back(read_step_trace(in, std::move(start), *inputs.program,
                                           inputs.load_address, data.step_counts, *data.branches,
                                           data.outside, step));
}

// Every data operand (a folder's counts files as one row), or standard input where none is
// named.
void read_all_data(const Inputs& inputs, const StepSink* step, const Operands& operands,
                   Modules& modules, DataState& data, Report& report) {
    for (std::size_t i = 0; i < inputs.operands.size(); ++i) {
        const std::string& operand = inputs.operands[i];
        DataSummary row{operand, true, 0, 0, 0, 0};
        if (operands.kinds[i] == OperandKind::folder) {
            walk_folder(operand, [&](const std::string& path, std::string_view start) {
                if (!is_counts(start))
                    return;
                if (inputs.input)
                    inputs.input(path);
                InputStream in(path);
                read_data_file(inputs, step, modules, data, report, in, true, row);
            });
            if (row.files)
                report.files.push_back(row);
        } else if (operands.kinds[i] == OperandKind::data) {
            InputStream in(operand);
            read_data_file(inputs, step, modules, data, report, in, false, row);
        }
    }
    if (!operands.any_data && !operands.any_folder) {
        InputStream in("-");
        DataSummary row;
        read_data_file(inputs, step, modules, data, report, in, false, row);
    }
}

// PROGRAM DATA... where none of the data is the program's: the counts of another build (or
// program), whatever their blocks' paths say.
void check_data_is_the_programs(const Inputs& inputs, Modules& modules, const DataState& data) {
    if (!modules.one_program() || !inputs.program || !data.foreign || data.any_steps ||
        modules.all().front().folded)
        return;
    const ModuleFile& only = modules.all().front().file;
    const auto& [name, block] = *data.foreign;
    if (block.build_id.empty() && only.build_id.empty())
        throw Failure(name, "a counts file without a build ID whose " +
                                std::to_string(block.records) + " records do not fit " + only.path +
                                " (link with --build-id)");
    check_counts_match(block, name, only.machine, only.build_id, only.path);
}

// A module's trace points at the program's addresses, sorted, one an address (a trace point
// listed twice adds up). The first program named takes the steps and cells too.
std::vector<TracePoint> module_points(const Module& module, const Program& program, bool first,
                                      AddressCounts& step_counts) {
    std::vector<TracePoint> points;
    if (first) {
        for (std::size_t i = 0; i < module.counts.size(); ++i) {
            std::uint64_t& slot =
                step_counts[code_address(program.machine, module.addresses[i]) + program.bias];
            slot = add_counts(slot, module.counts[i]);
        }
        points.reserve(step_counts.size());
        step_counts.for_each([&](std::uint64_t address, std::uint64_t count) {
            points.push_back({address, count});
        });
    } else {
        points.reserve(module.counts.size());
        for (std::size_t i = 0; i < module.counts.size(); ++i)
            points.push_back({code_address(program.machine, module.addresses[i]) + program.bias,
                              module.counts[i]});
    }
    std::sort(points.begin(), points.end(),
              [](const TracePoint& a, const TracePoint& b) { return a.address < b.address; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (kept > 0 && points[kept - 1].address == points[i].address)
            points[kept - 1].count = add_counts(points[kept - 1].count, points[i].count);
        else
            points[kept++] = points[i];
    }
    points.resize(kept);
    return points;
}

} // namespace

Report read_report(const Inputs& inputs, const StepSink* step) {
    Report report;
    Modules modules(inputs.ignore_missing);
    if (inputs.program)
        modules.add(read_module_file(inputs.program->path), inputs.program, true);
    const Operands operands = find_modules(inputs, modules);
    DataState data;
    read_all_data(inputs, step, operands, modules, data, report);
    check_data_is_the_programs(inputs, modules, data);

    // Each module's coverage, one at a time, added up line by line.
    CoverageSum sum;
    for (Module& module : modules.all()) {
        const bool first = module.program && module.program == inputs.program;
        if (!module.folded && !first)
            continue;
        std::optional<Program> read;
        if (!module.program) {
            read = read_program(module.file.path, inputs.working_directory);
            if (inputs.input) {
                inputs.input(module.file.path);
                for (const std::string& source : read->files)
                    inputs.input(source);
            }
        }
        const Program& program = module.program ? *module.program : *read;
        const std::vector<TracePoint> points =
            module_points(module, program, first, data.step_counts);
        std::vector<SegmentBranch> outcomes;
        if (first && data.any_steps)
            outcomes = data.branches->outcomes();
        const bool cells = first && data.cells_read;
        // The kits say which form the counts are; a program that does not say is read as the
        // hit form where every count is 0 or 1.
        const bool hits = program.hit_form.value_or(module.hits);
        sum.add(build_coverage(program, points, module.folded || cells, outcomes,
                               (module.folded && hits && !(first && data.any_steps)) ||
                                   (cells && data.cells_hits)));
        // Its memory goes back before the next module is read.
        module.addresses = {};
        module.counts = {};
    }
    report.coverage = sum.finish();
    return report;
}

} // namespace tlac::report
