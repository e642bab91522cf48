/*
 * Turns the raw trace cells of a firmware run into counts per trace point. The input may be a
 * binary dump or a text log with hex dumps between markers; read_cells_input tells them apart, and
 * a log goes through dumps_in_log, which gives back the same binary form. cells_to_counts then
 * checks each dump against the ELF file of the program, whose two sections read_map loads, and
 * looks up the cell of each trace point in the dumped blocks. A mismatch or damage ends in a
 * Failure, not in partial counts, and several dumps from one input are added up.
 */
#include "cells.hpp"

#include <cstring>

#include "input_file.hpp"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <gelf.h>
#include <memory>
#include <unistd.h>

namespace tlac::report {

namespace {

// Reads four bytes as a little-endian number whatever the host's byte order: 01 02 00 00 gives
// 0x201, or 513. The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended.
// The caller must have checked that at + 4 lies within the bytes, since the index is not checked
// here.
std::uint32_t word(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    return value;
}

// The longest result is "0x", 16 digits and the terminating zero, 19 characters, so 24 are enough.
std::string hex_address(std::uint64_t address) {
    char text[24];
    std::snprintf(text, sizeof text, "%#llx", static_cast<unsigned long long>(address));
    return text;
}

// One 12-byte record of the map section: three words in this order. The width may also be
// veneer_word, which marks a check word and not a count.
struct MapEntry {
    std::uint32_t point; // 0: ld removed its code
    std::uint32_t cell;
    std::uint32_t width; // 1 (hit) or 4 (count)
};

// What the ELF file says about its cells. The pairs of blocks are a start address and a length in
// bytes, in section order; that order matters, as a dump has to list the same pairs in the same
// order.
struct CellMap {
    std::vector<MapEntry> entries;                               // .debug_tlac_cells
    std::vector<std::pair<std::uint32_t, std::uint32_t>> blocks; // tlac_cell_blocks
};

struct ElfDeleter {
    void operator()(Elf* elf) const { elf_end(elf); }
};

// The two sections of PATH, through libelf.
CellMap read_map(const std::string& path) {
    // libelf requires this call before elf_begin, which fails otherwise.
    elf_version(EV_CURRENT);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Failure(path, error_text(errno));
    std::unique_ptr<Elf, ElfDeleter> elf(elf_begin(fd, ELF_C_READ, nullptr));
    CellMap map;
    std::size_t names = 0;
    if (!elf || elf_getshdrstrndx(elf.get(), &names) != 0) {
        close(fd);
        throw Failure(path, "not an ELF file that libelf reads");
    }
    bool have_map = false;
    for (Elf_Scn* section = elf_nextscn(elf.get(), nullptr); section;
         section = elf_nextscn(elf.get(), section)) {
        GElf_Shdr header;
        if (!gelf_getshdr(section, &header))
            continue;
        const char* name = elf_strptr(elf.get(), names, header.sh_name);
        if (!name)
            continue;
        const std::string_view which = name;
        if (which != ".debug_tlac_cells" && which != "tlac_cell_blocks")
            continue;
        Elf_Data* data = elf_getdata(section, nullptr);
        // libelf gives a null buffer for a section without bytes in the file, even where its size
        // is not 0. Such a section reads as empty here, so that the loops below do not touch the
        // null pointer.
        const std::string_view bytes =
            data && data->d_buf
                ? std::string_view(static_cast<const char*>(data->d_buf), data->d_size)
                : std::string_view();
        if (which == ".debug_tlac_cells") {
            have_map = true;
            // Whole records only: of 30 bytes, two records are read and the last 6 bytes are left.
            // Where several sections bear the name, their records are appended in file order.
            for (std::size_t at = 0; at + 12 <= bytes.size(); at += 12)
                map.entries.push_back({word(bytes, at), word(bytes, at + 4), word(bytes, at + 8)});
        } else {
            for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8)
                map.blocks.emplace_back(word(bytes, at), word(bytes, at + 4));
        }
    }
    // The section bytes belong to the libelf handle. The map holds copies of the words by now, so
    // nothing points into the handle when it goes.
    elf.reset();
    close(fd);
    if (!have_map)
        throw Failure(path, "has no .debug_tlac_cells: it was not traced with a firmware kit "
                            "(or its linker script dropped the section), so its cells dump "
                            "cannot be read");
    // A program whose trace points were all removed by the linker has no cells to place, so an
    // absent block table is an error only where at least one point is left.
    const bool live = std::any_of(map.entries.begin(), map.entries.end(),
                                  [](const MapEntry& entry) { return entry.point != 0; });
    if (live && map.blocks.empty())
        throw Failure(path, "has trace points but no table of cells (tlac_cell_blocks): its "
                            "linker script discarded the section, so the target could not say "
                            "where its cells lie; keep the section (KEEP(*(tlac_cell_blocks)) "
                            "in a section in flash)");
    return map;
}

// The value of a hex digit in either case, or -1, which the log reader uses to find where the
// bytes of a line stop.
int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// The map entry of an object's first word of cells, which its routine sets when a linker
// veneer called it (trace/armv6m/end.s).
constexpr std::uint32_t veneer_word = 0x100;

// The header is the magic, the ELF machine in bytes 8 and 9, a flag in byte 10 that must be 0, and
// the number of blocks in bytes 12 to 15. From byte 16 on, each block is its start address, its
// length and then that many bytes. The records come out in the order of the map entries, one per
// trace point still in the program, so two dumps of one program give lists that match index by
// index.
CellCounts cells_to_counts(std::string_view bytes, const std::string& name,
                           const Program& program) {
    if (bytes.size() < 16 || bytes.substr(0, CELLS_MAGIC.size()) != CELLS_MAGIC)
        throw Failure(name, "truncated cells dump: " + std::to_string(bytes.size()) +
                                " bytes, less than the 16 of its header");
    const unsigned machine = static_cast<unsigned>(static_cast<unsigned char>(bytes[8]) |
                                                   static_cast<unsigned char>(bytes[9]) << 8);
    if (machine != program.machine)
        throw Failure(name, "written for ELF machine " + std::to_string(machine) + ", but " +
                                program.path + " is for machine " +
                                std::to_string(program.machine));
    if (bytes[10] != 0)
        throw Failure(name, "the cells were never zeroed on the target: the start-up code does "
                            "not clear .bss.tlac_cells (a linker script that puts it outside the "
                            ".bss it clears), so no count in it can be trusted");
    const CellMap map = read_map(program.path);
    const std::uint32_t blocks = word(bytes, 12);
    // Where each cell's bytes lie in the dump, by the blocks it carries.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> places;
    std::vector<std::size_t> offsets;
    std::size_t at = 16;
    for (std::uint32_t i = 0; i < blocks; ++i) {
        // at never passes the end of the bytes, so the subtraction cannot wrap. Comparing what is
        // left, and not at + length with the size, also keeps a huge length from overflowing the
        // sum.
        if (bytes.size() - at < 8)
            throw Failure(name, "truncated cells dump: block " + std::to_string(i + 1) + " of " +
                                    std::to_string(blocks) + " is missing");
        const std::uint32_t start = word(bytes, at), length = word(bytes, at + 4);
        at += 8;
        if (bytes.size() - at < length)
            throw Failure(name, "truncated cells dump: block " + std::to_string(i + 1) + " of " +
                                    std::to_string(blocks) + " is cut short");
        places.emplace_back(start, length);
        // Index i of offsets belongs to index i of places: one says where the block's bytes lie in
        // the dump, the other where they lay on the target.
        offsets.push_back(at);
        at += length;
    }
    if (at != bytes.size())
        throw Failure(name, "corrupt cells dump: " + std::to_string(bytes.size() - at) +
                                " bytes after its last block");
    // True for a dump with no blocks as well, since all_of holds for an empty list. This comes
    // before the comparison below, which would otherwise blame another build for a table that was
    // never set up.
    const bool unset = std::all_of(places.begin(), places.end(),
                                   [](const auto& place) { return place.first == 0; });
    if (unset && !map.blocks.empty())
        throw Failure(name, "the target's table of cells (tlac_cell_blocks) was empty: the "
                            "image was not set up as linked (a section that its start-up code "
                            "never copied), so the counts could not be read");
    // Starts, lengths and order must all agree. Past this point the addresses in the map can be
    // looked up in the dump's blocks.
    if (places != map.blocks)
        throw Failure(name, "its cells do not lie where " + program.path +
                                "'s do (a dump from another build)");
    CellCounts counts;
    counts.hits = !map.entries.empty();
    for (const MapEntry& entry : map.entries) {
        if (entry.point == 0)
            continue; // ld removed the code of this trace point
        // Finds the block that holds the cell's first byte. With a block at 0x20000000 of length
        // 8, the cell 0x20000004 is 4 bytes in; at width 4 it ends at 8 and fits, while 0x20000005
        // would end at 9 and is refused below. The test for a start at or below the cell must come
        // first, or the unsigned difference would wrap.
        std::size_t block = 0;
        while (block < places.size() && !(entry.cell >= places[block].first &&
                                          entry.cell - places[block].first < places[block].second))
            ++block;
        const std::uint32_t width = entry.width == veneer_word ? 4 : entry.width;
        if (block == places.size() ||
            entry.cell - places[block].first + width > places[block].second ||
            (width != 1 && width != 4))
            throw Failure(program.path, "the map of trace point " + hex_address(entry.point) +
                                            " names a cell outside every block of cells");
        const std::size_t from = offsets[block] + (entry.cell - places[block].first);
        // Such a word is only checked to be 0. It gives no record and does not affect whether the
        // counts are hits.
        if (entry.width == veneer_word) {
            if (word(bytes, from) != 0)
                throw Failure(name, "traced code called the kit's routine at " +
                                        hex_address(entry.point) +
                                        " through a veneer that the linker added (code linked "
                                        "far from it, as a function in RAM), which changed r12 "
                                        "in the program: the run cannot be trusted; trace that "
                                        "code's file apart, or link it near the rest");
            continue;
        }
        const std::uint64_t value =
            entry.width == 1 ? static_cast<unsigned char>(bytes[from]) : word(bytes, from);
        if (entry.width == 1 && value > 1)
            throw Failure(name, "the hit cell of trace point " + hex_address(entry.point) +
                                    " holds " + std::to_string(value) +
                                    ", not 0 or 1: the cells were not zeroed on the target");
        // One counting cell is enough to make the whole result counts and not hits.
        counts.hits = counts.hits && entry.width == 1;
        counts.records.push_back({entry.point, value});
    }
    return counts;
}

// Gives the bytes of each dump between a begin and an end marker, in log order. first_line is the
// number of the log's first line, so that messages can name lines of the whole input when only a
// section is passed.
std::vector<std::string> dumps_in_log(std::string_view log, const std::string& name,
                                      std::size_t first_line) {
    std::vector<std::string> dumps;
    bool inside = false;
    std::size_t begun = 0, number = first_line - 1;
    std::string bytes;
    for (std::size_t at = 0; at < log.size();) {
        std::size_t end = log.find('\n', at);
        if (end == std::string_view::npos)
            end = log.size();
        const std::string_view line = log.substr(at, end - at);
        at = end + 1;
        ++number;
        if (line.find(CELLS_LOG_BEGIN) != std::string_view::npos) {
            if (inside)
                throw Failure(name + ":" + std::to_string(number),
                              "a dump begins inside the one begun at line " +
                                  std::to_string(begun) + " (that one is cut short)");
            inside = true;
            begun = number;
            bytes.clear();
            continue;
        }
        if (!inside)
            continue;
        if (line.find("tlac-cells-end") != std::string_view::npos) {
            dumps.push_back(bytes);
            inside = false;
            continue;
        }
        const std::size_t data = line.find("tlac:");
        if (data == std::string_view::npos)
            continue; // the firmware's own output, between the lines of a dump
        // Skips the 5 characters of "tlac:". Whatever stands before them, such as a prefix the
        // capture adds to each line, is ignored.
        std::size_t i = data + 5;
        unsigned sum = 0;
        const std::size_t before = bytes.size();
        while (i + 1 < line.size() && hex_digit(line[i]) >= 0 && hex_digit(line[i + 1]) >= 0) {
            const int byte = hex_digit(line[i]) * 16 + hex_digit(line[i + 1]);
            bytes += static_cast<char>(byte);
            sum += static_cast<unsigned>(byte);
            i += 2;
        }
        // After the bytes come a colon and two digits of their sum modulo 256: "tlac:01ff:00"
        // holds, as 0x01 + 0xff is 0x100. Text after the sum, such as a CR, is ignored, but a line
        // without bytes is refused.
        const bool shaped = i + 2 < line.size() && line[i] == ':' && hex_digit(line[i + 1]) >= 0 &&
                            hex_digit(line[i + 2]) >= 0;
        if (!shaped || bytes.size() == before ||
            static_cast<unsigned>(hex_digit(line[i + 1]) * 16 + hex_digit(line[i + 2])) !=
                (sum & 0xff))
            throw Failure(name + ":" + std::to_string(number),
                          "a line of the cells dump is garbled (its bytes do not add up to the "
                          "sum it ends with): the capture lost or changed characters");
    }
    if (inside)
        throw Failure(name + ":" + std::to_string(begun),
                      "the cells dump that begins here has no end (tlac-cells-end): the capture "
                      "stopped before the dump did");
    return dumps;
}

// START holds what the caller has already read from the stream. True means that COUNTS holds the
// sum of the dumps; false means that the input is not cells and START again holds its beginning
// for another reader.
bool read_cells_input(InputStream& in, std::string& start, const Program& program,
                      CellCounts& counts) {
    std::vector<std::string> dumps;
    // START may hold fewer bytes than the magic (as many as a counts file's prefix).
    if (!start.empty() && CELLS_MAGIC.substr(0, std::min(start.size(), CELLS_MAGIC.size())) ==
                              start.substr(0, CELLS_MAGIC.size())) {
        start += read_rest(in);
        if (!start.starts_with(CELLS_MAGIC))
            throw Failure(in.name(), "truncated cells dump: " + std::to_string(start.size()) +
                                         " bytes, less than the 16 of its header");
        dumps.push_back(start);
    } else if (start.starts_with("step ") || start.empty()) {
        return false; // a step trace (or nothing): the step reader's
    } else {
        // A log may be long, and most of it other output: only the lines from a dump's first
        // marker to its last are kept, and a line too long to be one of a dump is cut to its
        // end. Memory grows with the dumps, not with the log.
        constexpr std::size_t longest = 4096;
        std::string head = start; // for the step reader, where this is no log
        std::string line = std::move(start), section;
        std::size_t number = 0, section_line = 0;
        bool inside = false;
        // Takes the finished line into account and empties it. Each dump is decoded as soon as its
        // end marker arrives, so the section holds one dump at a time.
        const auto end_line = [&] {
            ++number;
            if (!inside && line.find(CELLS_LOG_BEGIN) != std::string::npos) {
                inside = true;
                section_line = number;
            }
            if (inside) {
                section += line;
                section += '\n';
                if (line.find("tlac-cells-end") != std::string::npos) {
                    for (std::string& dump : dumps_in_log(section, in.name(), section_line))
                        dumps.push_back(std::move(dump));
                    section.clear();
                    inside = false;
                }
            }
            line.clear();
        };
        char buffer[1 << 16];
        for (std::size_t got; (got = in.read(buffer, sizeof buffer)) > 0;) {
            if (head.size() < longest)
                head.append(buffer, std::min(got, longest - head.size()));
            for (std::size_t at = 0; at < got;) {
                const void* found = std::memchr(buffer + at, '\n', got - at);
                const std::size_t end =
                    found ? static_cast<std::size_t>(static_cast<const char*>(found) - buffer)
                          : got;
                line.append(buffer + at, end - at);
                // Cutting only past 8192 characters, down to the last 4096, spares a move of the
                // text for every block read. The tail is kept so that a marker split between two
                // blocks is still found. Inside a dump nothing is cut, since its bytes are needed.
                if (!inside && line.size() > 2 * longest)
                    line.erase(0, line.size() - longest);
                at = end;
                if (found) {
                    end_line();
                    ++at;
                }
            }
        }
        // The last line may lack its line feed and still hold the end marker.
        if (!line.empty())
            end_line();
        if (inside) // says where the dump that never ends begins
            dumps_in_log(section, in.name(), section_line);
        if (dumps.empty() && section_line == 0) {
            start = std::move(head);
            return false;
        }
    }
    counts = CellCounts{};
    for (std::size_t i = 0; i < dumps.size(); ++i) {
        const std::string name =
            dumps.size() == 1 ? in.name() : in.name() + " (dump " + std::to_string(i + 1) + ")";
        CellCounts one = cells_to_counts(dumps[i], name, program);
        if (counts.records.empty()) {
            counts.records = std::move(one.records);
            counts.hits = one.hits;
            continue;
        }
        counts.hits = counts.hits && one.hits;
        // The lists have equal length and order, because the same program's map made both, so
        // records are added by index without comparing their points.
        for (std::size_t r = 0; r < one.records.size(); ++r) {
            std::uint64_t& slot = counts.records[r].count;
            slot = add_counts(slot, one.records[r].count);
        }
    }
    return true;
}

} // namespace tlac::report
