/*
 * Fills in the counts of blocks that have no trace point of their own. read_flow_records reads the
 * block records from an ELF file, and derive_counts turns them into a graph, attaches the measured
 * counts and works out the others, either by copying within classes of blocks that run equally
 * often or by solving the flow sums. Records hold link-time addresses while trace points hold
 * program addresses, so the program's bias is added wherever the two meet.
 */
#include "flow_counts.hpp"

#include "diagnostics.hpp"
#include "flow_solve.hpp"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <gelf.h>
#include <memory>
#include <set>
#include <unistd.h>
#include <unordered_map>

namespace tlac::report {

namespace {

struct ElfDeleter {
    void operator()(Elf* elf) const { elf_end(elf); }
};

// ld writes 0 where a record names code it dropped (--gc-sections, a COMDAT copy); newer
// versions may write a tombstone of all ones. On 32-bit ARM an address is a word and a zero
// word, so the tombstone is a word of ones.
bool dropped(std::uint64_t address, bool elf32) {
    // With 32-bit addresses the values 0, 0xfffffffe and 0xffffffff count as dropped; the same
    // test on a 64-bit file uses the two highest 64-bit values.
    const std::uint64_t ones = elf32 ? UINT32_MAX : UINT64_MAX;
    return address == 0 || (address >= ones - 1 && address <= ones);
}

std::uint64_t read64(const unsigned char* at) {
    std::uint64_t value = 0;
    // Starts from the highest byte, so the result is little-endian on any host and `at` needs no
    // alignment: bytes 34 12 followed by six zeros give 0x1234.
    for (int i = 7; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

} // namespace

std::vector<FlowRecord> read_flow_records(const std::string& path) {
    std::vector<FlowRecord> records;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return records; // read_program has said why already
    // libelf requires this call before elf_begin.
    elf_version(EV_CURRENT);
    std::unique_ptr<Elf, ElfDeleter> elf(elf_begin(fd, ELF_C_READ, nullptr));
    std::size_t names = 0;
    GElf_Ehdr header;
    // A file of another kind, machine or byte order is no error: it gives no records, and
    // derive_counts then returns the points as they came. Each early exit from here on must close
    // `fd`, since elf_end does not.
    if (!elf || elf_kind(elf.get()) != ELF_K_ELF || !gelf_getehdr(elf.get(), &header) ||
        header.e_type == ET_REL ||
        !((header.e_ident[EI_CLASS] == ELFCLASS64 &&
           (header.e_machine == EM_X86_64 || header.e_machine == EM_AARCH64 ||
            header.e_machine == EM_RISCV)) ||
          (header.e_ident[EI_CLASS] == ELFCLASS32 && header.e_machine == EM_ARM)) ||
        header.e_ident[EI_DATA] != ELFDATA2LSB || elf_getshdrstrndx(elf.get(), &names) != 0) {
        close(fd);
        return records;
    }
    const bool elf32 = header.e_ident[EI_CLASS] == ELFCLASS32;
    for (Elf_Scn* section = elf_nextscn(elf.get(), nullptr); section;
         section = elf_nextscn(elf.get(), section)) {
        GElf_Shdr shdr;
        const char* name =
            gelf_getshdr(section, &shdr) ? elf_strptr(elf.get(), names, shdr.sh_name) : nullptr;
        if (!name || std::string_view(name) != ".debug_tlac_flow" || shdr.sh_type == SHT_NOBITS)
            continue;
        // Type 0 decompresses the section in memory, so that the size and the bytes read below are
        // those of the plain records.
        if ((shdr.sh_flags & SHF_COMPRESSED) && elf_compress(section, 0, 0) < 0) {
            close(fd);
            throw Failure(path, std::string(".debug_tlac_flow: ") + elf_errmsg(-1));
        }
        const Elf_Data* data = elf_getdata(section, nullptr);
        if (!data || !data->d_buf || data->d_size % FLOW_RECORD_SIZE != 0) {
            close(fd);
            throw Failure(path, ".debug_tlac_flow: not a whole number of records");
        }
        const auto* bytes = static_cast<const unsigned char*>(data->d_buf);
        for (std::size_t at = 0; at < data->d_size; at += FLOW_RECORD_SIZE) {
            // Layout: start at byte 0, fall at 8, target at 16, kind at 24, flags at 25. The other
            // six bytes of the 32 are not read.
            FlowRecord record{read64(bytes + at), read64(bytes + at + 8), read64(bytes + at + 16),
                              bytes[at + 24], bytes[at + 25]};
            // A record whose own block is gone describes nothing in the program, so it is left out
            // whole.
            if (dropped(record.start, elf32))
                continue;
            if (dropped(record.fall, elf32))
                record.fall = 0;
            if (dropped(record.target, elf32))
                record.target = 0;
            records.push_back(record);
        }
    }
    close(fd);
    return records;
}

// The graph is the one tlac planned with: its blocks, the arcs of falls and of direct jumps
// and branches, and which sums hold. A block whose record names a block that is not there
// (the linker dropped it) leaves by a way unknown.
Derived derive_counts(const Program& program, const std::vector<FlowRecord>& records,
                      const std::vector<TracePoint>& points) {
    Derived derived;
    derived.points = points;
    if (records.empty())
        return derived;
    // The blocks first; the case records give arcs of the blocks they name.
    std::vector<FlowRecord> cases;
    // A block's position in this vector is its number in the graph, in `counted`, in `counts` and
    // in the solution, so the order must not change from here on.
    std::vector<FlowRecord> blocks;
    for (const FlowRecord& record : records)
        (record.kind == FLOW_CASE ? cases : blocks).push_back(record);
    std::unordered_map<std::uint64_t, std::uint32_t> block_at;
    for (std::size_t b = 0; b < blocks.size(); ++b)
        block_at.emplace(blocks[b].start, static_cast<std::uint32_t>(b));
    std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> cases_of;
    for (const FlowRecord& record : cases)
        cases_of[record.start].push_back(record.target);
    flow::Graph graph;
    // A set, because two blocks may be joined more than once, as when several table cases lead to
    // the same block; the graph gets one arc for them.
    std::set<std::pair<std::uint32_t, std::uint32_t>> arcs;
    std::vector<bool> counted(blocks.size(), false);
    std::vector<std::uint64_t> counts(blocks.size(), 0);
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const FlowRecord& record = blocks[b];
        std::uint8_t closure = (record.flags & FLOW_IN_CLOSED ? flow::IN_CLOSED : 0) |
                               (record.flags & FLOW_OUT_CLOSED ? flow::OUT_CLOSED : 0);
        // Adds an arc to the block that starts at `to`. If no record starts there, the flow out of
        // this block is not fully known, and OUT_CLOSED is cleared so that its outgoing sum is not
        // relied on. It changes `closure`, so every call must come before the push_back below.
        const auto arc = [&](std::uint64_t to) {
            const auto found = block_at.find(to);
            if (found == block_at.end())
                closure &= static_cast<std::uint8_t>(~flow::OUT_CLOSED);
            else
                arcs.emplace(static_cast<std::uint32_t>(b), found->second);
        };
        if ((record.kind == FLOW_FALLS || record.kind == FLOW_BRANCHES) && record.fall)
            arc(record.fall);
        if ((record.kind == FLOW_JUMPS || record.kind == FLOW_BRANCHES) && record.target)
            arc(record.target);
        // The jump's own record does not list where the table leads; the case records with the
        // same start do. A case with target 0 leads somewhere unknown and also clears OUT_CLOSED.
        if (record.kind == FLOW_INDIRECT)
            if (const auto found = cases_of.find(record.start); found != cases_of.end())
                for (const std::uint64_t to : found->second)
                    to ? arc(to) : void(closure &= static_cast<std::uint8_t>(~flow::OUT_CLOSED));
        graph.closure.push_back(closure);
        if (record.flags & FLOW_COUNTED) {
            // For example, a record start of 0x1140 with a bias of 0x400000 is looked up as
            // 0x401140. The binary search relies on `points` being sorted by address.
            const std::uint64_t address = record.start + program.bias;
            const auto point = std::lower_bound(
                points.begin(), points.end(), address,
                [](const TracePoint& p, std::uint64_t a) { return p.address < a; });
            // A block flagged as counted but without a point at its address stays uncounted, and
            // its count is derived like the others.
            if (point != points.end() && point->address == address) {
                counted[b] = true;
                counts[b] = point->count;
            }
        }
    }
    graph.arcs.assign(arcs.begin(), arcs.end());
    flow::Solution solution;
    // One record with FLOW_COPIES switches the whole file to copying: hits are only 0 or 1, and
    // adding or subtracting them would not give a hit.
    if (std::any_of(records.begin(), records.end(),
                    [](const FlowRecord& r) { return r.flags & FLOW_COPIES; })) {
        // Blocks with the same number here form one class. If blocks 0 and 3 share a class and
        // block 0 was counted with 1, block 3 gets 1 as well. A class without a counted block
        // stays unknown.
        const std::vector<std::uint32_t> first = flow::same_runs(graph);
        std::unordered_map<std::uint32_t, std::uint64_t> of_class;
        for (std::size_t b = 0; b < blocks.size(); ++b)
            if (counted[b])
                of_class.emplace(first[b], counts[b]);
        solution.known.resize(blocks.size());
        solution.count.resize(blocks.size());
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            const auto found = of_class.find(first[b]);
            solution.known[b] = found != of_class.end();
            solution.count[b] = solution.known[b] ? found->second : 0;
        }
    } else {
        solution = flow::solve(graph, counted, counts);
        derived.broken = solution.broken;
    }
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        // Counted blocks are already in derived.points, copied at the start; adding them again
        // would duplicate their addresses.
        if (counted[b])
            continue;
        // An unknown count is tallied and gets no point, so that it is not mistaken for a count of
        // 0.
        if (!solution.known[b]) {
            ++derived.undetermined;
            continue;
        }
        // Counts lost between threads can make a difference fall below 0: it reads 0.
        const auto count = static_cast<std::int64_t>(solution.count[b]);
        // A difference such as 3 - 5 is held as 2^64 - 2, which reads as -2 when signed and
        // becomes 0 here instead of a huge count.
        derived.points.push_back({blocks[b].start + program.bias,
                                  static_cast<std::uint64_t>(std::max<std::int64_t>(count, 0))});
    }
    // The derived points were appended after the measured ones, so the address order has to be
    // restored.
    std::sort(derived.points.begin(), derived.points.end(),
              [](const TracePoint& a, const TracePoint& b) { return a.address < b.address; });
    return derived;
}

} // namespace tlac::report
