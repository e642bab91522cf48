#include "program.hpp"

#include "architecture.hpp"
#include "input_file.hpp"
#include "lone_braces.hpp"
#include "paths.hpp"

#include <algorithm>
#include <dwarf.h>
#include <elfutils/libdwfl.h>
#include <gelf.h>
#include <memory>
#include <unordered_map>

namespace tlac::report {

namespace {

// Lets unique_ptr end the session on every way out of read_program, throws included.
struct DwflDeleter {
    void operator()(Dwfl* dwfl) const { dwfl_end(dwfl); }
};

// The argument -1 asks for the most recent libdwfl error.
std::string dwfl_error_text() {
    const char* text = dwfl_errmsg(-1);
    return text ? text : "unknown libdwfl error";
}

// A path of the line table made absolute and plain: relative to the unit's compilation
// directory (DW_AT_comp_dir) as the compiler saw it, not to where the report runs; "." and
// "dir/.." taken out, as gcov and genhtml show a path.
std::string absolute(const std::string& path, const std::string& base) {
    std::string whole = path.empty() || path[0] == '/' ? path : base + "/" + path;
    std::vector<std::string_view> parts;
    std::string_view rest = whole;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        if (part == ".." && !parts.empty() && parts.back() != "..")
            parts.pop_back();
        else if (part != ".." || whole[0] != '/')
            parts.push_back(part);
    }
    std::string plain = whole[0] == '/' ? "" : ".";
    for (const std::string_view part : parts)
        plain.append("/").append(part);
    return plain.empty() ? "/" : plain;
}

void read_header(Elf* elf, Program& program) {
    GElf_Ehdr header;
    if (gelf_getehdr(elf, &header) == nullptr)
        throw Failure(program.path, "not an ELF file");
    program.machine = header.e_machine;
    // Shared libraries have the type ET_DYN too, so they count as position independent. Any type
    // other than these two is treated as a plain executable.
    program.kind = header.e_type == ET_REL   ? ElfKind::relocatable
                   : header.e_type == ET_DYN ? ElfKind::position_independent
                                             : ElfKind::executable;
    std::size_t count = 0;
    if (elf_getphdrnum(elf, &count) != 0)
        return;
    for (std::size_t i = 0; i < count; ++i) {
        GElf_Phdr segment;
        // Keeps the loaded, executable ranges as start and end, the end not included: address
        // 0x1000 with size 0x2a5 gives 0x1000 to 0x12a5.
        if (gelf_getphdr(elf, static_cast<int>(i), &segment) && segment.p_type == PT_LOAD &&
            (segment.p_flags & PF_X) && segment.p_memsz > 0)
            program.executable_segments.push_back(
                {segment.p_vaddr, segment.p_vaddr + segment.p_memsz});
    }
}

// False also when the index names no section, as for absolute symbols.
bool executable_section(Elf* elf, GElf_Word index) {
    Elf_Scn* section = elf_getscn(elf, index);
    GElf_Shdr header;
    return section && gelf_getshdr(section, &header) && (header.sh_flags & SHF_EXECINSTR);
}

void read_functions(Dwfl_Module* module, Program& program) {
    const int count = dwfl_module_getsymtab(module);
    GElf_Word first_code_section = UINT32_MAX;
    for (int i = 1; i < count; ++i) {
        GElf_Sym symbol;
        GElf_Addr address;
        GElf_Word section;
        Elf* elf;
        Dwarf_Addr bias;
        const char* name =
            dwfl_module_getsym_info(module, i, &symbol, &address, &section, &elf, &bias);
        const int type = GELF_ST_TYPE(symbol.st_info);
        // An object's addresses are offsets into its first code section, as objdump and
        // addr2line show them: that section's place in libdwfl's layout is the bias.
        if (program.kind == ElfKind::relocatable && type == STT_SECTION &&
            executable_section(elf, section) && section < first_code_section) {
            first_code_section = section;
            program.bias = address;
        }
        if (!name || !*name || symbol.st_shndx == SHN_UNDEF)
            continue;
        const int binding = GELF_ST_BIND(symbol.st_info);
        // Functions, and the global labels of hand-written code such as _start; a local
        // label in the middle of code (loop:) is not a function.
        const bool global = binding == STB_GLOBAL || binding == STB_WEAK;
        if (type != STT_FUNC && !(type == STT_NOTYPE && global))
            continue;
        if (!executable_section(elf, section))
            continue;
        // A Thumb function's symbol has its lowest bit set.
        if (tlac::arch::odd_code_addresses(program.machine))
            address &= ~GElf_Addr{1};
        program.functions.push_back({address, symbol.st_size, name});
    }
    std::sort(program.functions.begin(), program.functions.end(),
              [](const Function& a, const Function& b) {
                  return a.address != b.address ? a.address < b.address : a.name < b.name;
              });
}

struct Row {
    std::uint64_t address;
    std::uint32_t file;
    std::uint32_t line;
    bool end; // the end of a sequence: the address after its last byte
    std::uint32_t column = 0;
    std::uint32_t discriminator = 0;
};

// The address ranges of a unit's code (DW_AT_ranges, or DW_AT_low_pc and DW_AT_high_pc),
// sorted. A row's code never reaches past the range it starts in.
std::vector<AddressRange> unit_ranges(Dwarf_Die* cu, Dwarf_Addr bias) {
    std::vector<AddressRange> ranges;
    Dwarf_Addr base, start, end;
    for (ptrdiff_t at = dwarf_ranges(cu, 0, &base, &start, &end); at > 0;
         at = dwarf_ranges(cu, at, &base, &start, &end))
        if (end > start)
            ranges.push_back({start + bias, end + bias});
    std::sort(ranges.begin(), ranges.end(),
              [](const AddressRange& a, const AddressRange& b) { return a.start < b.start; });
    return ranges;
}

// The range that holds `address`, or -1.
std::int64_t range_of(const std::vector<AddressRange>& ranges, std::uint64_t address) {
    auto after = std::upper_bound(
        ranges.begin(), ranges.end(), address,
        [](std::uint64_t value, const AddressRange& range) { return value < range.start; });
    if (after == ranges.begin() || address >= (after - 1)->end)
        return -1;
    return after - 1 - ranges.begin();
}

// Turns one unit's rows, in libdw's order (by address; at one address an end of sequence
// first), into segments. A row's code runs to the next row at a higher address, so a row that
// covers no byte gives none. libdw's order puts the row that gcc's location views leave after
// a section's last instruction behind that section's end of sequence: where the unit's ranges
// are known, a row's code stops at the end of the range it starts in, and a row in no range
// (that one) gives none; each range is a sequence of its own. Rows of one line that follow
// each other merge.
void add_unit(const std::vector<Row>& rows, const std::vector<AddressRange>& ranges,
              std::uint32_t& sequence, bool compiled, bool unoptimised,
              std::vector<Segment>& segments, std::vector<std::uint64_t>& row_starts,
              std::vector<RowPlace>& row_places) {
    const std::uint32_t first_sequence = sequence;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        if (ranges.empty() && row.end)
            ++sequence;
        // Rows at one address: the last one holds it.
        if (row.end || row.line == 0 || (i + 1 < rows.size() && rows[i + 1].address == row.address))
            continue;
        std::uint64_t stop = row.address;
        for (std::size_t j = i + 1; j < rows.size(); ++j) {
            if (rows[j].address > row.address) {
                stop = rows[j].address;
                break;
            }
        }
        std::uint32_t in_sequence = sequence;
        if (!ranges.empty()) {
            const std::int64_t range = range_of(ranges, row.address);
            if (range < 0)
                continue;
            stop = std::min(stop, ranges[range].end);
            in_sequence = first_sequence + static_cast<std::uint32_t>(range);
        }
        if (stop <= row.address)
            continue;
        row_starts.push_back(row.address);
        row_places.push_back({row.address, row.file, row.line, row.column, row.discriminator});
        if (!segments.empty()) {
            Segment& last = segments.back();
            if (last.sequence == in_sequence && last.end == row.address && last.file == row.file &&
                last.line == row.line) {
                last.end = stop;
                continue;
            }
        }
        segments.push_back({row.address, stop, row.file, row.line, in_sequence, compiled,
                            unoptimised, row.column});
    }
    if (!ranges.empty())
        sequence = first_sequence + static_cast<std::uint32_t>(ranges.size());
    else
        ++sequence;
}

// The unit that describes the code: the split unit of a skeleton (-gsplit-dwarf), where libdw
// finds it, else the unit itself.
Dwarf_Die code_unit(Dwarf_Die* cu) {
    Dwarf_Die subdie;
    std::uint8_t unit_type = 0;
    if (dwarf_cu_info(cu->cu, nullptr, &unit_type, nullptr, &subdie, nullptr, nullptr, nullptr) ==
            0 &&
        unit_type == DW_UT_skeleton && dwarf_tag(&subdie) == DW_TAG_compile_unit)
        return subdie;
    return *cu;
}

// Whether the compiler says (in DW_AT_producer, where gcc records its options) that it
// optimised the unit: the last -O option is not -O0.
bool optimised(Dwarf_Die* unit) {
    Dwarf_Attribute attribute;
    const char* producer = dwarf_formstring(dwarf_attr_integrate(unit, DW_AT_producer, &attribute));
    if (!producer)
        return false;
    const std::string_view text = producer;
    bool on = false;
    for (std::size_t at = text.find(" -O"); at != std::string_view::npos;
         at = text.find(" -O", at + 3))
        on = at + 3 < text.size() && text[at + 3] != '0' && text[at + 3] != ' ';
    return on;
}

// Whether gcc says that it compiled the unit without optimisation: its producer names its
// options, and the last -O is -O0 or there is none. (clang names no options: never.)
bool gcc_unoptimised(Dwarf_Die* unit) {
    Dwarf_Attribute attribute;
    const char* producer = dwarf_formstring(dwarf_attr_integrate(unit, DW_AT_producer, &attribute));
    if (!producer)
        return false;
    const std::string_view text = producer;
    return text.starts_with("GNU ") && text.find(" -") != std::string_view::npos &&
           !optimised(unit);
}

// Whether the unit is C, of any standard.
bool c_unit(Dwarf_Die* unit) {
    switch (dwarf_srclang(unit)) {
    case DW_LANG_C89:
    case DW_LANG_C:
    case DW_LANG_C99:
    case DW_LANG_C11:
        return true;
    default:
        return false;
    }
}

// Whether the unit is C++, of any standard.
bool cxx_unit(Dwarf_Die* unit) {
    switch (dwarf_srclang(unit)) {
    case DW_LANG_C_plus_plus:
    case DW_LANG_C_plus_plus_11:
    case DW_LANG_C_plus_plus_14:
        return true;
    default:
        return false;
    }
}

struct UnitKind {
    bool unoptimised;
    bool c;
    bool cxx;
};

// The declaration line of each function that has code in the unit. The file table is read
// first, and the file named through it: libdw asserts on a split unit whose table it has not
// loaded.
template <typename FileIndex>
void read_declarations(Dwarf_Die* unit, Dwarf_Addr bias, UnitKind kind, FileIndex& file_index,
                       std::vector<Declaration>& declarations) {
    Dwarf_Files* files = nullptr;
    std::size_t file_count = 0;
    if (dwarf_getsrcfiles(unit, &files, &file_count) != 0 || !files)
        return;
    struct Walk {
        Dwarf_Addr bias;
        UnitKind kind;
        Dwarf_Files* files;
        std::size_t file_count;
        FileIndex& file_index;
        std::vector<Declaration>& declarations;
    } walk{bias, kind, files, file_count, file_index, declarations};
    dwarf_getfuncs(
        unit,
        [](Dwarf_Die* function, void* argument) {
            auto& walk = *static_cast<Walk*>(argument);
            Dwarf_Addr entry;
            int line = 0;
            Dwarf_Attribute attribute;
            Dwarf_Word index = 0;
            if (dwarf_entrypc(function, &entry) != 0 || dwarf_decl_line(function, &line) != 0 ||
                line <= 0 ||
                dwarf_formudata(dwarf_attr_integrate(function, DW_AT_decl_file, &attribute),
                                &index) != 0 ||
                index >= walk.file_count)
                return int{DWARF_CB_OK};
            const char* file = dwarf_filesrc(walk.files, index, nullptr, nullptr);
            bool artificial = false;
            if (Dwarf_Attribute flag;
                dwarf_attr_integrate(function, DW_AT_artificial, &flag) != nullptr)
                dwarf_formflag(&flag, &artificial);
            if (file)
                walk.declarations.push_back(
                    {entry + walk.bias, walk.file_index(file), static_cast<std::uint32_t>(line),
                     walk.kind.unoptimised, walk.kind.c, artificial, walk.kind.cxx});
            return int{DWARF_CB_OK};
        },
        &walk, 0);
}

// Whether ADDRESS lies in a code section. Rows of code that ld removed (--gc-sections) get
// address 0 and up, where a Cortex-M image has its vector table: such rows are no code.
bool code_address(Dwfl_Module* module, Dwarf_Addr address) {
    Dwarf_Addr offset = address;
    Dwarf_Addr bias;
    Elf_Scn* section = dwfl_module_address_section(module, &offset, &bias);
    GElf_Shdr header;
    return section && gelf_getshdr(section, &header) && (header.sh_flags & SHF_EXECINSTR);
}

// A function of the unit whose code ld removed (--gc-sections): its rows, given addresses
// from 0, may lie over code that was kept (flash at 0). Told by its lines: from its
// declaration to the next function's of the same file.
struct RemovedFunction {
    Dwarf_Addr end;
    const char* file;
    int first_line, last_line;
};

std::vector<RemovedFunction> removed_functions(Dwfl_Module* module, Dwarf_Die* cu,
                                               Dwarf_Addr bias) {
    struct Declared {
        const char* file;
        int line;
        Dwarf_Addr low, high;
        bool removed;
    };
    std::vector<Declared> declared;
    const char* at_zero = dwfl_module_addrname(module, bias);
    Dwarf_Die child;
    for (int more = dwarf_child(cu, &child); more == 0; more = dwarf_siblingof(&child, &child)) {
        int line = 0;
        const char* file = dwarf_decl_file(&child);
        if (dwarf_tag(&child) != DW_TAG_subprogram || !file || dwarf_decl_line(&child, &line))
            continue;
        Dwarf_Addr low = 0, high = 0;
        const bool code = dwarf_lowpc(&child, &low) == 0 && dwarf_highpc(&child, &high) == 0;
        const char* name = dwarf_diename(&child);
        const bool removed =
            code && low == 0 && high > 0 && !(at_zero && name && std::string_view(at_zero) == name);
        declared.push_back({file, line, low, high, removed});
    }
    std::vector<RemovedFunction> removed;
    for (const Declared& d : declared) {
        if (!d.removed)
            continue;
        int next = INT32_MAX;
        for (const Declared& other : declared)
            if (other.line > d.line && other.line < next && std::string_view(other.file) == d.file)
                next = other.line;
        removed.push_back({d.high + bias, d.file, d.line, next - 1});
    }
    return removed;
}

bool in_removed(const std::vector<RemovedFunction>& gone, Dwarf_Addr address, const char* file,
                int line) {
    for (const RemovedFunction& f : gone)
        if (address < f.end && line >= f.first_line && line <= f.last_line && file &&
            base_name(file) == base_name(f.file))
            return true;
    return false;
}

void read_lines(Dwfl_Module* module, Program& program, const std::string& working_directory) {
    std::unordered_map<const char*, std::uint32_t> by_pointer;
    std::unordered_map<std::string, std::uint32_t> by_path;
    std::string base;
    const auto file_index = [&](const char* name) {
        auto known = by_pointer.find(name);
        if (known != by_pointer.end())
            return known->second;
        const std::string path = absolute(name, base);
        auto [entry, added] = by_path.try_emplace(path, program.files.size());
        if (added) {
            program.files.push_back(path);
            program.kit_file.push_back(is_kit_file(path));
        }
        by_pointer.emplace(name, entry->second);
        return entry->second;
    };

    std::uint32_t sequence = 0;
    std::vector<Row> rows;
    Dwarf_Addr cu_bias;
    for (Dwarf_Die* cu = dwfl_module_nextcu(module, nullptr, &cu_bias); cu;
         cu = dwfl_module_nextcu(module, cu, &cu_bias)) {
        std::size_t count = 0;
        if (dwfl_getsrclines(cu, &count) != 0)
            continue;
        Dwarf_Die unit = code_unit(cu);
        // A skeleton unit (split DWARF) carries no language: it is always a compiler's.
        const int language = dwarf_srclang(&unit);
        std::uint8_t unit_type = 0;
        dwarf_cu_info(cu->cu, nullptr, &unit_type, nullptr, nullptr, nullptr, nullptr, nullptr);
        const bool compiled =
            language >= 0 ? language != DW_LANG_Mips_Assembler : unit_type == DW_UT_skeleton;
        Dwarf_Attribute attribute;
        const char* comp_dir = dwarf_formstring(dwarf_attr(cu, DW_AT_comp_dir, &attribute));
        base = comp_dir ? absolute(comp_dir, working_directory) : working_directory;
        by_pointer.clear();
        rows.clear();
        bool removed = false;
        const std::vector<RemovedFunction> gone = program.kind == ElfKind::relocatable
                                                      ? std::vector<RemovedFunction>()
                                                      : removed_functions(module, cu, cu_bias);
        for (std::size_t i = 0; i < count; ++i) {
            Dwfl_Line* line = dwfl_onesrcline(cu, i);
            if (!line)
                continue;
            Dwarf_Addr address;
            int number = 0;
            int column = 0;
            const char* name = dwfl_lineinfo(line, &address, &number, &column, nullptr, nullptr);
            Dwarf_Addr line_bias;
            Dwarf_Line* raw = dwfl_dwarf_line(line, &line_bias);
            bool end = false;
            unsigned int discriminator = 0;
            if (raw) {
                dwarf_lineendsequence(raw, &end);
                dwarf_linediscriminator(raw, &discriminator);
            }
            if (end) {
                // libdw sorts rows by address: the end of removed code that overlaps kept code
                // comes amid the kept code's rows, and ends nothing of it.
                if (removed) {
                    removed = false;
                    continue;
                }
            } else if (program.kind != ElfKind::relocatable &&
                       (!code_address(module, address) ||
                        in_removed(gone, address, name, number))) {
                removed = true;
                continue;
            }
            if (!name)
                name = "??";
            rows.push_back({address, end ? 0 : file_index(name), static_cast<std::uint32_t>(number),
                            end, static_cast<std::uint32_t>(std::max(column, 0)), discriminator});
        }
        const bool unoptimised = compiled && gcc_unoptimised(&unit);
        add_unit(rows, unit_ranges(cu, cu_bias), sequence, compiled, unoptimised, program.segments,
                 program.row_starts, program.row_places);
        read_declarations(&unit, cu_bias, {!optimised(&unit), c_unit(&unit), cxx_unit(&unit)},
                          file_index, program.declarations);
    }
    std::stable_sort(program.segments.begin(), program.segments.end(),
                     [](const Segment& a, const Segment& b) { return a.start < b.start; });
    // Overlapping sequences (two CUs claiming one address) keep the first claim.
    std::vector<Segment> kept;
    kept.reserve(program.segments.size());
    for (const Segment& segment : program.segments) {
        if (!kept.empty() && segment.start < kept.back().end) {
            if (segment.end <= kept.back().end)
                continue;
            Segment rest = segment;
            rest.start = kept.back().end;
            kept.push_back(rest);
            continue;
        }
        kept.push_back(segment);
    }
    program.segments = std::move(kept);
    std::sort(program.row_starts.begin(), program.row_starts.end());
    std::sort(program.row_places.begin(), program.row_places.end(),
              [](const RowPlace& a, const RowPlace& b) { return a.start < b.start; });
    std::sort(program.declarations.begin(), program.declarations.end(),
              [](const Declaration& a, const Declaration& b) { return a.address < b.address; });
}

// The last bytes of every segment, where an unconditional jump would sit.
void read_jumps(Dwfl_Module* module, Program& program) {
    std::vector<Elf_Scn*> kept;
    for (std::size_t i = 0; i < program.segments.size(); ++i) {
        const Segment& segment = program.segments[i];
        Dwarf_Addr offset = segment.end - 1;
        Dwarf_Addr bias;
        Elf_Scn* section = dwfl_module_address_section(module, &offset, &bias);
        if (!section)
            continue;
        Elf_Data* data = elf_getdata(section, nullptr);
        if (!data || !data->d_buf || offset >= data->d_size)
            continue;
        if (std::find(kept.begin(), kept.end(), section) == kept.end()) {
            kept.push_back(section);
            program.code.push_back(
                {segment.end - 1 - offset,
                 std::string(static_cast<const char*>(data->d_buf), data->d_size)});
        }
        const std::size_t size = std::min<std::size_t>(offset + 1, 12);
        const auto* bytes = static_cast<const unsigned char*>(data->d_buf) + offset + 1 - size;
        for (const std::uint64_t target : jump_targets(program.machine, bytes, size, segment.end))
            program.jumps.emplace_back(static_cast<std::uint32_t>(i), target);
        for (const std::uint64_t target :
             branch_targets(program.machine, bytes, size, segment.end)) {
            // A target that starts no line's code is a misread, not a branch.
            const std::int64_t at = find_segment(program.segments, target);
            if (at >= 0 && program.segments[at].start == target)
                program.branches.emplace_back(static_cast<std::uint32_t>(i), target);
        }
    }
}

// Built byte by byte, so it works at any alignment and on a host of any byte order.
std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}
std::uint32_t le16(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8;
}
// Reads the low `bits` bits as a signed number; higher bits must be clear. For 0xfe and 8 bits:
// 0xfe ^ 0x80 is 0x7e, and 0x7e - 0x80 is -2.
std::int64_t sign_extend(std::uint64_t value, int bits) {
    const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
    return static_cast<std::int64_t>((value ^ sign) - sign);
}

} // namespace

std::vector<std::uint64_t> jump_targets(unsigned machine, const unsigned char* tail,
                                        std::size_t size, std::uint64_t end, std::size_t last) {
    // Where the last instruction's length is known, only a reading of that length is one.
    const auto may_be = [&](std::size_t length) { return last == 0 || last == length; };
    std::vector<std::uint64_t> targets;
    const auto at = [&](std::size_t back) { return tail + size - back; };
    switch (machine) {
    case EM_X86_64:
        if (size >= 2 && *at(2) == 0xeb) // jmp rel8
            targets.push_back(end + sign_extend(*at(1), 8));
        if (size >= 5 && *at(5) == 0xe9) // jmp rel32
            targets.push_back(end + sign_extend(le32(at(4)), 32));
        break;
    case EM_AARCH64:
        if (size >= 4 && le32(at(4)) >> 26 == 0x05) // b imm26
            targets.push_back(end - 4 + sign_extend(le32(at(4)) & 0x3ffffff, 26) * 4);
        break;
    case EM_RISCV:
        if (size >= 4 && may_be(4) && (le32(at(4)) & 0xfff) == 0x06f) { // jal zero
            const std::uint32_t w = le32(at(4));
            const std::uint64_t imm = (w >> 31 & 1) << 20 | (w >> 21 & 0x3ff) << 1 |
                                      (w >> 20 & 1) << 11 | (w >> 12 & 0xff) << 12;
            targets.push_back(end - 4 + sign_extend(imm, 21));
        }
        if (size >= 2 && may_be(2) && (le16(at(2)) & 0xe003) == 0xa001) { // c.j
            const std::uint32_t h = le16(at(2));
            const std::uint64_t imm = (h >> 12 & 1) << 11 | (h >> 11 & 1) << 4 | (h >> 9 & 3) << 8 |
                                      (h >> 8 & 1) << 10 | (h >> 7 & 1) << 6 | (h >> 6 & 1) << 7 |
                                      (h >> 3 & 7) << 1 | (h >> 2 & 1) << 5;
            targets.push_back(end - 2 + sign_extend(imm, 12));
        }
        break;
    case EM_ARM:
        // The length known (the far form's jump), a shorter jump at its end is another's.
        if (size >= 4 && may_be(4) && (le32(at(4)) & 0xff000000) == 0xea000000) // b, ARM state
            targets.push_back(end + 4 + sign_extend(le32(at(4)) & 0xffffff, 24) * 4);
        if (size >= 2 && may_be(2) && (le16(at(2)) & 0xf800) == 0xe000) // b.n
            targets.push_back(end + 2 + sign_extend(le16(at(2)) & 0x7ff, 11) * 2);
        if (size >= 4 && may_be(4) && (le16(at(4)) & 0xf800) == 0xf000 &&
            (le16(at(2)) & 0xd000) == 0x9000) {
            const std::uint32_t h1 = le16(at(4)), h2 = le16(at(2)); // b.w
            const std::uint32_t s = h1 >> 10 & 1;
            const std::uint32_t i1 = !((h2 >> 13 & 1) ^ s), i2 = !((h2 >> 11 & 1) ^ s);
            const std::uint64_t imm = std::uint64_t{s} << 24 | std::uint64_t{i1} << 23 |
                                      std::uint64_t{i2} << 22 | std::uint64_t{h1 & 0x3ff} << 12 |
                                      std::uint64_t{h2 & 0x7ff} << 1;
            targets.push_back(end + sign_extend(imm, 25));
        }
        break;
    default:
        break;
    }
    return targets;
}

namespace {

std::vector<std::uint64_t> direct_branch_targets(unsigned machine, const unsigned char* tail,
                                                 std::size_t size, std::uint64_t end,
                                                 std::size_t last) {
    const auto may_be = [&](std::size_t length) { return last == 0 || last == length; };
    std::vector<std::uint64_t> targets;
    const auto at = [&](std::size_t back) { return tail + size - back; };
    switch (machine) {
    case EM_X86_64:
        if (size >= 2 && (*at(2) >= 0x70 && *at(2) <= 0x7f)) // jcc rel8
            targets.push_back(end + sign_extend(*at(1), 8));
        if (size >= 2 && *at(2) >= 0xe0 && *at(2) <= 0xe3) // loop, loope, loopne, jrcxz
            targets.push_back(end + sign_extend(*at(1), 8));
        if (size >= 6 && *at(6) == 0x0f && (*at(5) & 0xf0) == 0x80) // jcc rel32
            targets.push_back(end + sign_extend(le32(at(4)), 32));
        break;
    case EM_AARCH64:
        if (size >= 4) {
            const std::uint32_t w = le32(at(4));
            const std::uint64_t here = end - 4;
            if ((w & 0xff000010) == 0x54000000) // b.cond
                targets.push_back(here + sign_extend(w >> 5 & 0x7ffff, 19) * 4);
            else if ((w & 0x7e000000) == 0x34000000) // cbz, cbnz
                targets.push_back(here + sign_extend(w >> 5 & 0x7ffff, 19) * 4);
            else if ((w & 0x7e000000) == 0x36000000) // tbz, tbnz
                targets.push_back(here + sign_extend(w >> 5 & 0x3fff, 14) * 4);
        }
        break;
    case EM_RISCV:
        if (size >= 4 && may_be(4) && (le32(at(4)) & 0x7f) == 0x63) { // beq, bne, blt, bge...
            const std::uint32_t w = le32(at(4));
            const std::uint64_t imm = (w >> 31 & 1) << 12 | (w >> 7 & 1) << 11 |
                                      (w >> 25 & 0x3f) << 5 | (w >> 8 & 0xf) << 1;
            targets.push_back(end - 4 + sign_extend(imm, 13));
        }
        if (size >= 2 && may_be(2) && (le16(at(2)) & 0xc003) == 0xc001) { // c.beqz, c.bnez
            const std::uint32_t h = le16(at(2));
            const std::uint64_t imm = (h >> 12 & 1) << 8 | (h >> 10 & 3) << 3 | (h >> 5 & 3) << 6 |
                                      (h >> 3 & 3) << 1 | (h >> 2 & 1) << 5;
            targets.push_back(end - 2 + sign_extend(imm, 9));
        }
        break;
    case EM_ARM:
        if (size >= 4) {
            const std::uint32_t w = le32(at(4));
            if ((w & 0x0f000000) == 0x0a000000 && w >> 28 < 0xe) // b<cond>, ARM state
                targets.push_back(end + 4 + sign_extend(w & 0xffffff, 24) * 4);
            const std::uint32_t h1 = le16(at(4)), h2 = le16(at(2));
            if ((h1 & 0xf800) == 0xf000 && (h2 & 0xd000) == 0x8000 && (h1 >> 6 & 0xe) != 0xe) {
                const std::uint32_t s = h1 >> 10 & 1; // b<cond>.w
                const std::uint64_t imm =
                    std::uint64_t{s} << 20 | std::uint64_t{h2 >> 11 & 1} << 19 |
                    std::uint64_t{h2 >> 13 & 1} << 18 | std::uint64_t{h1 & 0x3f} << 12 |
                    std::uint64_t{h2 & 0x7ff} << 1;
                targets.push_back(end + sign_extend(imm, 21));
            }
        }
        if (size >= 2) {
            const std::uint32_t h = le16(at(2));
            if ((h & 0xf000) == 0xd000 && (h >> 8 & 0xe) != 0xe) // b<cond>.n
                targets.push_back(end + 2 + sign_extend(h & 0xff, 8) * 2);
            if ((h & 0xf500) == 0xb100) // cbz, cbnz
                targets.push_back(end + 2 + ((h >> 9 & 1) << 6 | (h >> 3 & 0x1f) << 1));
        }
        break;
    default:
        break;
    }
    return targets;
}

} // namespace

std::vector<std::uint64_t> branch_targets(unsigned machine, const unsigned char* tail,
                                          std::size_t size, std::uint64_t end, std::size_t last,
                                          std::size_t before) {
    std::vector<std::uint64_t> targets = direct_branch_targets(machine, tail, size, end, last);
    // A far form, as the kits write a conditional branch that must reach further: the
    // inverted condition skips an unconditional jump to the target. Not on x86-64, whose
    // branches reach as far as jumps (and whose kit's far loops and jrcxz read otherwise):
    // there a jump after bytes that read as a short branch over it is a misread (the end of
    // an addq's displacement, e0 04, reads as loopne .+4).
    if (machine == EM_X86_64)
        return targets;
    for (const std::size_t length : {std::size_t{2}, std::size_t{4}}) {
        if (size < length + 2 || (last != 0 && last != length))
            continue;
        const std::vector<std::uint64_t> skip =
            direct_branch_targets(machine, tail, size - length, end - length, before);
        if (std::find(skip.begin(), skip.end(), end) == skip.end())
            continue;
        for (const std::uint64_t target :
             jump_targets(machine, tail + size - length, length, end, length))
            targets.push_back(target);
    }
    return targets;
}

namespace {

// Whether the byte at `op`, before a 0xc3, is an x86-64 opcode whose ModRM byte that 0xc3 is
// (`mov %rax,%rbx` is 48 89 c3): an instruction before a real `ret` ends in no such byte
// (a pop, `leave`, a stack adjustment by a multiple of 8), but for the immediate byte of an
// instruction on a register (`add $1,%eax` is 83 c0 01). `room` bytes, `op`'s the last of them,
// come before the 0xc3.
bool modrm_c3(const unsigned char* op, std::size_t room) {
    if (room >= 3 && (op[-1] & 0xc0) == 0xc0 &&
        (op[-2] == 0x80 || op[-2] == 0x83 || op[-2] == 0xc0 || op[-2] == 0xc1 || op[-2] == 0x6b))
        return false;
    if (room >= 2 && op[-1] >= 0xb0 && op[-1] <= 0xb7) // mov $imm8, %reg8
        return false;
    switch (*op) {
    case 0x01:
    case 0x03:
    case 0x09:
    case 0x0b:
    case 0x11:
    case 0x13:
    case 0x19:
    case 0x1b:
    case 0x21:
    case 0x23:
    case 0x29:
    case 0x2b:
    case 0x31:
    case 0x33:
    case 0x39:
    case 0x3b:
    case 0x85:
    case 0x87:
    case 0x89:
    case 0x8b:
        return true;
    case 0xaf:
    case 0xb6:
    case 0xb7:
    case 0xbe:
    case 0xbf: // imul, movzx, movsx
        return room >= 2 && op[-1] == 0x0f;
    default:
        return false;
    }
}

// A return, an indirect jump or a trap: no known place follows.
bool stops(unsigned machine, const unsigned char* tail, std::size_t size, std::size_t last) {
    const auto at = [&](std::size_t back) { return tail + size - back; };
    const auto may_be = [&](std::size_t length) { return last == 0 || last == length; };
    switch (machine) {
    case EM_X86_64:
        if (size >= 1 && *at(1) == 0xc3 && !(size >= 2 && modrm_c3(at(2), size - 1))) // ret
            return true;
        if (size >= 3 && *at(3) == 0xc2) // ret imm16
            return true;
        if (size >= 2 && *at(2) == 0xff && (*at(1) & 0xf8) == 0xe0) // jmp *%reg
            return true;
        if (size >= 2 && *at(2) == 0x0f && *at(1) == 0x0b) // ud2
            return true;
        return false;
    case EM_AARCH64: {
        if (size < 4)
            return false;
        const std::uint32_t w = le32(at(4));
        return (w & 0xff9ffc1f) == 0xd61f0000 || // br, ret
               (w & 0xffe0001f) == 0xd4200000;   // brk
    }
    case EM_RISCV:
        if (size >= 4 && may_be(4) && (le32(at(4)) & 0xfff) == 0x067) // jalr zero
            return true;
        if (size >= 2 && may_be(2)) {
            const std::uint32_t h = le16(at(2));
            return (h & 0xf07f) == 0x8002 && (h & 0x0f80) != 0; // c.jr
        }
        return false;
    case EM_ARM: {
        if (size >= 4 && (le32(at(4)) & 0x0ffffff0) == 0x012fff10 && le32(at(4)) >> 28 == 0xe)
            return true; // bx, ARM state
        if (size >= 4 && (le32(at(4)) & 0x0fff8000) == 0x08bd8000 && le32(at(4)) >> 28 == 0xe)
            return true; // pop {..., pc}, ARM state
        if (size >= 2) {
            const std::uint32_t h = le16(at(2));
            if ((h & 0xff87) == 0x4700 || (h & 0xff00) == 0xbd00) // bx, pop {..., pc}
                return true;
        }
        if (size >= 4 && le16(at(4)) == 0xe8bd && (le16(at(2)) & 0x8000)) // pop.w {..., pc}
            return true;
        return false;
    }
    default:
        return false;
    }
}

} // namespace

namespace {

// The length of the no-ops that end `bytes` (`size` of them): the padding that aligns a label
// (gcc's .p2align before a loop), which the code before it falls through. x86-64's no-ops
// cannot be told from the tails of other instructions when read backwards, so none are.
std::size_t padding_length(unsigned machine, const unsigned char* bytes, std::size_t size) {
    std::size_t length = 0;
    const auto word = [&](std::size_t back) { return le32(bytes + size - length - back); };
    const auto half = [&] { return le16(bytes + size - length - 2); };
    for (;;) {
        const std::size_t left = size - length;
        std::size_t step = 0;
        switch (machine) {
        case EM_AARCH64:
            if (left >= 4 && word(4) == 0xd503201f) // nop
                step = 4;
            break;
        case EM_RISCV:
            if (left >= 4 && word(4) == 0x00000013) // nop (addi zero, zero, 0)
                step = 4;
            else if (left >= 2 && half() == 0x0001) // c.nop
                step = 2;
            break;
        case EM_ARM:
            if (left >= 4 && (word(4) == 0xe320f000 || word(4) == 0xe1a00000)) // nop, mov r0, r0
                step = 4;
            else if (left >= 2 && (half() == 0xbf00 || half() == 0x46c0)) // nop, mov r8, r8
                step = 2;
            break;
        default:
            break;
        }
        if (step == 0)
            return length;
        length += step;
    }
}

} // namespace

namespace {

// The length of the no-op at `at` (`left` bytes there), or 0. Read forwards, an instruction's
// length is known.
std::size_t no_op_at(unsigned machine, const unsigned char* at, std::uint64_t left) {
    switch (machine) {
    case EM_AARCH64:
        return left >= 4 && le32(at) == 0xd503201f ? 4 : 0;
    case EM_RISCV:
        if ((*at & 3) == 3)
            return left >= 4 && le32(at) == 0x00000013 ? 4 : 0;
        return left >= 2 && le16(at) == 0x0001 ? 2 : 0;
    case EM_ARM:
        if (left >= 4 && (le32(at) == 0xe320f000 || le32(at) == 0xe1a00000))
            return 4;
        return left >= 2 && (le16(at) == 0xbf00 || le16(at) == 0x46c0) ? 2 : 0;
    default:
        return 0;
    }
}

} // namespace

// Optimised code's alignment padding (gcc's .p2align before a loop's label) takes the row
// of whatever line came last, often one whose code gcc optimised away; and whether there is
// any padding depends on the size of the code before it. It runs as the tail of the code
// before it, which falls through it: it is given that code's line, so that no line is
// reported for padding alone, however the code before it is laid out.
namespace {

void give_padding_the_line_before(Program& program) {
    std::vector<Segment>& segments = program.segments;
    for (std::size_t i = 1; i + 1 < segments.size(); ++i) {
        Segment& segment = segments[i];
        const Segment& before = segments[i - 1];
        if (!segment.compiled || segment.unoptimised || before.sequence != segment.sequence ||
            before.end != segment.start || segments[i + 1].start != segment.end ||
            past_padding(program, segment.start) < segment.end)
            continue;
        segment.file = before.file;
        segment.line = before.line;
    }
}

} // namespace

std::uint64_t past_padding(const Program& program, std::uint64_t address) {
    auto after = std::upper_bound(
        program.code.begin(), program.code.end(), address,
        [](std::uint64_t value, const Program::Code& code) { return value < code.start; });
    if (after == program.code.begin())
        return address;
    const Program::Code& code = *(after - 1);
    const std::uint64_t end = code.start + code.bytes.size();
    const auto* bytes = reinterpret_cast<const unsigned char*>(code.bytes.data());
    while (address < end) {
        const std::size_t length =
            no_op_at(program.machine, bytes + (address - code.start), end - address);
        if (length == 0)
            break;
        address += length;
    }
    return address;
}

// Whether the code before `end` is an x86-64 direct call (e8 and a displacement) whose target
// is code of the program's or a PLT entry: then its last bytes are no other instruction.
bool calls_into_code(const Program& program, const unsigned char* tail, std::size_t size,
                     std::uint64_t end) {
    if (program.machine != EM_X86_64 || size < 5 || tail[size - 5] != 0xe8)
        return false;
    const std::uint64_t target = end + sign_extend(le32(tail + size - 4), 32);
    const auto entry = std::lower_bound(program.plt.begin(), program.plt.end(),
                                        std::pair<std::uint64_t, std::string>(target, {}));
    return (entry != program.plt.end() && entry->first == target) ||
           std::any_of(program.code.begin(), program.code.end(), [&](const Program::Code& code) {
               return target >= code.start && target < code.start + code.bytes.size();
           });
}

Flow flow_ending_at(const Program& program, std::uint64_t end, std::uint64_t start) {
    Flow flow;
    auto after = std::upper_bound(
        program.code.begin(), program.code.end(), end,
        [](std::uint64_t value, const Program::Code& code) { return value <= code.start; });
    if (after == program.code.begin())
        return flow;
    const Program::Code& code = *(after - 1);
    if (end > code.start + code.bytes.size())
        return flow;
    const std::uint64_t from = std::max(start, code.start);
    const auto* bytes = reinterpret_cast<const unsigned char*>(code.bytes.data());
    // RISC-V's instructions are 2 or 4 bytes long, which only a reading forwards from the
    // block's start tells apart: the last two are then known, and the padding exactly.
    std::size_t last = 0;
    std::size_t before = 0;
    if (program.machine == EM_RISCV && end > from) {
        std::vector<std::uint64_t> starts;
        std::uint64_t at = from;
        while (at < end) {
            starts.push_back(at);
            at += (bytes[at - code.start] & 3) == 3 ? 4 : 2;
        }
        if (at == end) {
            while (!starts.empty() &&
                   no_op_at(program.machine, bytes + (starts.back() - code.start),
                            end - starts.back()) == end - starts.back()) {
                end = starts.back();
                starts.pop_back();
            }
            if (starts.empty()) // no-ops alone: they fall through
                return flow;
            last = end - starts.back();
            if (starts.size() > 1)
                before = starts.back() - starts[starts.size() - 2];
        }
    } else if (end > from) {
        // The block leaves by what comes before its padding.
        end -= padding_length(program.machine, bytes + (from - code.start), end - from);
    }
    if (end <= from) // no-ops alone: they fall through
        return flow;
    const std::size_t size = std::min<std::uint64_t>(end - code.start, 12);
    const auto* tail = bytes + (end - code.start) - size;
    // A branch first: the kits' far form of one ends in an unconditional jump.
    flow.targets = branch_targets(program.machine, tail, size, end, last, before);
    if (!flow.targets.empty()) {
        flow.exit = Exit::branches;
        return flow;
    }
    flow.targets = jump_targets(program.machine, tail, size, end, last);
    if (!flow.targets.empty()) {
        flow.exit = Exit::jumps;
        return flow;
    }
    // The bytes of a call's displacement are no return (e8 fb c2 05 00 is no `ret $5`).
    if (!calls_into_code(program, tail, size, end) && stops(program.machine, tail, size, last))
        flow.exit = Exit::stops;
    return flow;
}

std::uint64_t code_end(const Program& program, std::uint64_t start, std::uint64_t end) {
    auto after = std::upper_bound(
        program.functions.begin(), program.functions.end(), start,
        [](std::uint64_t value, const Function& function) { return value < function.address; });
    for (; after != program.functions.begin(); --after) {
        const Function& function = *(after - 1);
        if (function.size == 0) // a label of hand-written code: the one that holds it counts
            continue;
        const std::uint64_t last = function.address + function.size;
        return last > start && last < end ? last : end;
    }
    return end;
}

bool ends_in_call(const Program& program, std::uint64_t end) {
    auto after = std::upper_bound(
        program.code.begin(), program.code.end(), end,
        [](std::uint64_t value, const Program::Code& code) { return value <= code.start; });
    if (after == program.code.begin())
        return false;
    const Program::Code& code = *(after - 1);
    if (end > code.start + code.bytes.size())
        return false;
    const std::size_t size = std::min<std::uint64_t>(end - code.start, 8);
    const auto* tail =
        reinterpret_cast<const unsigned char*>(code.bytes.data()) + (end - code.start) - size;
    const auto at = [&](std::size_t back) { return tail + size - back; };
    const auto word = [&] { return size >= 4 ? le32(at(4)) : 0; };
    const auto half = [&] { return size >= 2 ? le16(at(2)) : 0; };
    switch (program.machine) {
    case EM_X86_64:
        return (size >= 5 && *at(5) == 0xe8) ||                            // call rel32
               (size >= 2 && *at(2) == 0xff && (*at(1) & 0xf8) == 0xd0) || // call *%reg
               (size >= 6 && *at(6) == 0xff && *at(5) == 0x15);            // call *x(%rip)
    case EM_AARCH64:
        return size >= 4 && ((word() & 0xfc000000) == 0x94000000 || // bl
                             (word() & 0xfffffc1f) == 0xd63f0000);  // blr
    case EM_RISCV:
        return (size >= 4 &&
                ((word() & 0xfff) == 0x0ef ||                                    // jal ra
                 ((word() & 0x707f) == 0x0067 && (word() >> 7 & 0x1f) == 1))) || // jalr ra
               ((half() & 0xf07f) == 0x9002 && (half() & 0x0f80) != 0);          // c.jalr
    case EM_ARM:
        return (size >= 4 && (le16(at(4)) & 0xf800) == 0xf000 &&
                (half() & 0xc000) == 0xc000) ||                               // bl, blx
               (half() & 0xff87) == 0x4780 ||                                 // blx reg
               ((word() & 0x0f000000) == 0x0b000000 && word() >> 28 < 0xf) || // bl, ARM state
               (word() & 0x0ffffff0) == 0x012fff30;                           // blx, ARM state
    default:
        return false;
    }
}

namespace {

// The target of a direct call that ends at `end`, or 0.
std::uint64_t call_target(unsigned machine, const unsigned char* tail, std::size_t size,
                          std::uint64_t end) {
    const auto at = [&](std::size_t back) { return tail + size - back; };
    switch (machine) {
    case EM_X86_64:
        return size >= 5 && *at(5) == 0xe8 ? end + sign_extend(le32(at(4)), 32) : 0;
    case EM_AARCH64:
        return size >= 4 && (le32(at(4)) & 0xfc000000) == 0x94000000
                   ? end - 4 + sign_extend(le32(at(4)) & 0x3ffffff, 26) * 4
                   : 0;
    case EM_RISCV: {
        if (size >= 4 && (le32(at(4)) & 0xfff) == 0x0ef) { // jal ra
            const std::uint32_t w = le32(at(4));
            const std::uint64_t imm = (w >> 31 & 1) << 20 | (w >> 21 & 0x3ff) << 1 |
                                      (w >> 20 & 1) << 11 | (w >> 12 & 0xff) << 12;
            return end - 4 + sign_extend(imm, 21);
        }
        if (size >= 8 && (le32(at(8)) & 0xfff) == 0x097 && (le32(at(4)) & 0xfffff) == 0x080e7)
            return end - 8 + sign_extend(le32(at(8)) & 0xfffff000, 32) +
                   sign_extend(le32(at(4)) >> 20, 12); // auipc ra; jalr ra
        return 0;
    }
    case EM_ARM: {
        if (size < 4 || (le16(at(4)) & 0xf800) != 0xf000 || (le16(at(2)) & 0xc000) != 0xc000)
            return 0;
        const std::uint32_t h1 = le16(at(4)), h2 = le16(at(2)); // bl, blx (Thumb)
        const std::uint32_t s = h1 >> 10 & 1;
        const std::uint32_t i1 = !((h2 >> 13 & 1) ^ s), i2 = !((h2 >> 11 & 1) ^ s);
        const std::uint64_t imm = std::uint64_t{s} << 24 | std::uint64_t{i1} << 23 |
                                  std::uint64_t{i2} << 22 | std::uint64_t{h1 & 0x3ff} << 12 |
                                  std::uint64_t{h2 & 0x7ff} << 1;
        const std::uint64_t base = (h2 & 0x1000) ? end : end & ~std::uint64_t{3};
        return base + sign_extend(imm, 25);
    }
    default:
        return 0;
    }
}

} // namespace

std::string callee_ending_at(const Program& program, std::uint64_t end) {
    auto after = std::upper_bound(
        program.code.begin(), program.code.end(), end,
        [](std::uint64_t value, const Program::Code& code) { return value <= code.start; });
    if (after == program.code.begin())
        return {};
    const Program::Code& code = *(after - 1);
    if (end > code.start + code.bytes.size())
        return {};
    const std::size_t size = std::min<std::uint64_t>(end - code.start, 8);
    const auto* tail =
        reinterpret_cast<const unsigned char*>(code.bytes.data()) + (end - code.start) - size;
    const std::uint64_t target = call_target(program.machine, tail, size, end);
    if (target == 0)
        return {};
    const auto entry = std::lower_bound(program.plt.begin(), program.plt.end(),
                                        std::pair<std::uint64_t, std::string>(target, {}));
    if (entry != program.plt.end() && entry->first == target)
        return entry->second;
    const auto function = std::lower_bound(
        program.functions.begin(), program.functions.end(), target,
        [](const Function& f, std::uint64_t address) { return f.address < address; });
    return function != program.functions.end() && function->address == target ? function->name
                                                                              : std::string();
}

bool call_keeps_block(std::string_view name) {
    // gcc's built-in functions that the C library declares not to throw, and the library's
    // pure and const functions: gcc -O0 starts no block after a call of one of them.
    static constexpr std::string_view kept[] = {"__ctype_b_loc",
                                                "__ctype_tolower_loc",
                                                "__ctype_toupper_loc",
                                                "__errno_location",
                                                "abs",
                                                "aligned_alloc",
                                                "atof",
                                                "atoi",
                                                "atol",
                                                "atoll",
                                                "bcmp",
                                                "bcopy",
                                                "bzero",
                                                "calloc",
                                                "ceil",
                                                "fabs",
                                                "floor",
                                                "free",
                                                "index",
                                                "isalnum",
                                                "isalpha",
                                                "isascii",
                                                "isblank",
                                                "iscntrl",
                                                "isdigit",
                                                "isgraph",
                                                "islower",
                                                "isprint",
                                                "ispunct",
                                                "isspace",
                                                "isupper",
                                                "isxdigit",
                                                "labs",
                                                "llabs",
                                                "malloc",
                                                "memchr",
                                                "memcmp",
                                                "memcpy",
                                                "memmove",
                                                "mempcpy",
                                                "memrchr",
                                                "memset",
                                                "posix_memalign",
                                                "rawmemchr",
                                                "realloc",
                                                "rindex",
                                                "snprintf",
                                                "sprintf",
                                                "sscanf",
                                                "stpcpy",
                                                "stpncpy",
                                                "strcasecmp",
                                                "strcat",
                                                "strchr",
                                                "strcmp",
                                                "strcpy",
                                                "strcspn",
                                                "strdup",
                                                "strlen",
                                                "strncasecmp",
                                                "strncat",
                                                "strncmp",
                                                "strncpy",
                                                "strndup",
                                                "strnlen",
                                                "strpbrk",
                                                "strrchr",
                                                "strspn",
                                                "strstr",
                                                "tolower",
                                                "toupper",
                                                "vsnprintf",
                                                "vsprintf",
                                                "vsscanf"};
    return std::binary_search(std::begin(kept), std::end(kept), name);
}

bool is_kit_file(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string::npos
                                      ? std::string_view(path)
                                      : std::string_view(path).substr(slash + 1);
    if (name == "count_runtime.c")
        return true;
    // trace/ARCH/NAME.s of a kit for an OS, wherever the kit is (the source tree,
    // /usr/share/tlac).
    for (const tlac::arch::Architecture& architecture : tlac::arch::architectures()) {
        if (architecture.firmware)
            continue;
        const std::string folder = "trace/" + std::string(architecture.name) + "/";
        const auto at = path.rfind(folder);
        if (at != std::string::npos && (at == 0 || path[at - 1] == '/') &&
            path.find('/', at + folder.size()) == std::string::npos)
            return true;
    }
    return false;
}

// Gives the index of the segment that holds the address, or -1. The segments must be sorted and
// must not overlap.
std::int64_t find_segment(const std::vector<Segment>& segments, std::uint64_t address) {
    auto after = std::upper_bound(
        segments.begin(), segments.end(), address,
        [](std::uint64_t value, const Segment& segment) { return value < segment.start; });
    if (after == segments.begin())
        return -1;
    // The last segment that starts at or before the address is the only candidate. With 0x10 to
    // 0x18 and 0x20 to 0x28, 0x14 gives 0, while 0x18 falls in the gap and gives -1.
    --after;
    return address < after->end ? after - segments.begin() : -1;
}

// The form of the counts, from the byte that each object's kit puts in .debug_tlac_form: "c"
// counts, "h" hits. Objects of both forms in one module cannot be read as one.
void read_form(Elf* elf, Program& program) {
    std::size_t names = 0;
    if (elf_getshdrstrndx(elf, &names) != 0)
        return;
    bool counts = false, hits = false;
    for (Elf_Scn* section = elf_nextscn(elf, nullptr); section;
         section = elf_nextscn(elf, section)) {
        GElf_Shdr shdr;
        const char* name =
            gelf_getshdr(section, &shdr) ? elf_strptr(elf, names, shdr.sh_name) : nullptr;
        if (!name || std::string_view(name) != ".debug_tlac_form" || shdr.sh_type == SHT_NOBITS)
            continue;
        const Elf_Data* data = elf_getdata(section, nullptr);
        if (!data || !data->d_buf)
            continue;
        const std::string_view bytes(static_cast<const char*>(data->d_buf), data->d_size);
        counts = counts || bytes.find('c') != std::string_view::npos;
        hits = hits || bytes.find('h') != std::string_view::npos;
    }
    if (counts && hits)
        throw Failure(program.path, "objects of the count form and of the hit form linked "
                                    "together: their counts cannot be read as one");
    if (counts || hits)
        program.hit_form = hits;
}

// The runs of code that tlac left untraced, from the section .debug_tlac_untraced (or
// .tlac_untraced, its name before) in pairs of link-time addresses, a start and an end: their
// rows go, since no count tells whether they ran; their lines are kept to be named. A pair of a
// function that ld collected reads 0, 0.
void drop_untraced(Elf* elf, Program& program) {
    std::size_t names = 0;
    if (elf_getshdrstrndx(elf, &names) != 0)
        return;
    GElf_Ehdr header;
    if (!gelf_getehdr(elf, &header))
        return;
    const std::size_t width = gelf_getclass(elf) == ELFCLASS64 ? 8 : 4;
    const bool little = header.e_ident[EI_DATA] == ELFDATA2LSB;
    std::vector<AddressRange> ranges;
    for (Elf_Scn* section = elf_nextscn(elf, nullptr); section;
         section = elf_nextscn(elf, section)) {
        GElf_Shdr shdr;
        const char* name =
            gelf_getshdr(section, &shdr) ? elf_strptr(elf, names, shdr.sh_name) : nullptr;
        if (!name ||
            (std::string_view(name) != ".debug_tlac_untraced" &&
             std::string_view(name) != ".tlac_untraced") ||
            shdr.sh_type == SHT_NOBITS)
            continue;
        const Elf_Data* data = elf_getdata(section, nullptr);
        if (!data || !data->d_buf)
            continue;
        const auto* bytes = static_cast<const unsigned char*>(data->d_buf);
        const auto word = [&](std::size_t at) {
            std::uint64_t value = 0;
            for (std::size_t i = 0; i < width; ++i)
                value |= std::uint64_t{bytes[at + i]} << (8 * (little ? i : width - 1 - i));
            return value;
        };
        for (std::size_t at = 0; at + 2 * width <= data->d_size; at += 2 * width) {
            const std::uint64_t start = word(at), end = word(at + width);
            if (start < end)
                ranges.push_back({start + program.bias, end + program.bias});
        }
    }
    if (ranges.empty())
        return;
    const auto untraced = [&](std::uint64_t address) {
        return std::any_of(ranges.begin(), ranges.end(), [&](const AddressRange& range) {
            return address >= range.start && address < range.end;
        });
    };
    std::vector<Segment> kept;
    for (const Segment& segment : program.segments) {
        if (untraced(segment.start))
            program.untraced_lines.emplace_back(segment.file, segment.line);
        else
            kept.push_back(segment);
    }
    program.segments = std::move(kept);
    std::sort(program.untraced_lines.begin(), program.untraced_lines.end());
    program.untraced_lines.erase(
        std::unique(program.untraced_lines.begin(), program.untraced_lines.end()),
        program.untraced_lines.end());
    std::erase_if(program.functions,
                  [&](const Function& function) { return untraced(function.address); });
}

// The names of the functions that the PLT's entries call, from the PLT's relocations in their
// order and the entries' places as ld lays them out on each architecture.
void read_plt(Elf* elf, Program& program) {
    std::size_t names = 0;
    if (elf_getshdrstrndx(elf, &names) != 0)
        return;
    Elf_Scn* relocations = nullptr;
    GElf_Shdr relocations_header{};
    std::uint64_t plt = 0, plt_sec = 0;
    bool have_plt = false, have_plt_sec = false;
    for (Elf_Scn* section = elf_nextscn(elf, nullptr); section;
         section = elf_nextscn(elf, section)) {
        GElf_Shdr header;
        const char* name =
            gelf_getshdr(section, &header) ? elf_strptr(elf, names, header.sh_name) : nullptr;
        if (!name)
            continue;
        const std::string_view text = name;
        if (text == ".rela.plt" || text == ".rel.plt") {
            relocations = section;
            relocations_header = header;
        } else if (text == ".plt") {
            plt = header.sh_addr;
            have_plt = true;
        } else if (text == ".plt.sec") {
            plt_sec = header.sh_addr;
            have_plt_sec = true;
        }
    }
    if (!relocations || !have_plt || relocations_header.sh_entsize == 0)
        return;
    std::uint64_t first = 0, size = 0;
    switch (program.machine) {
    case EM_X86_64:
        first = have_plt_sec ? plt_sec : plt + 16, size = 16;
        break;
    case EM_AARCH64:
    case EM_RISCV:
        first = plt + 32, size = 16;
        break;
    case EM_ARM:
        first = plt + 20, size = 12;
        break;
    default:
        return;
    }
    Elf_Data* data = elf_getdata(relocations, nullptr);
    Elf_Scn* symbols = elf_getscn(elf, relocations_header.sh_link);
    GElf_Shdr symbols_header;
    Elf_Data* symbol_data = symbols ? elf_getdata(symbols, nullptr) : nullptr;
    if (!data || !symbol_data || !gelf_getshdr(symbols, &symbols_header))
        return;
    const std::size_t count = relocations_header.sh_size / relocations_header.sh_entsize;
    for (std::size_t k = 0; k < count; ++k) {
        std::size_t symbol = 0;
        if (relocations_header.sh_type == SHT_RELA) {
            GElf_Rela rela;
            if (!gelf_getrela(data, static_cast<int>(k), &rela))
                continue;
            symbol = GELF_R_SYM(rela.r_info);
        } else {
            GElf_Rel rel;
            if (!gelf_getrel(data, static_cast<int>(k), &rel))
                continue;
            symbol = GELF_R_SYM(rel.r_info);
        }
        GElf_Sym sym;
        const char* name = gelf_getsym(symbol_data, static_cast<int>(symbol), &sym)
                               ? elf_strptr(elf, symbols_header.sh_link, sym.st_name)
                               : nullptr;
        if (name && *name)
            program.plt.emplace_back(first + k * size + program.bias, name);
    }
    std::sort(program.plt.begin(), program.plt.end());
}

Program read_program(const std::string& path, const std::string& working_directory) {
    Program program;
    program.path = path;
    const int fd = open_descriptor(path);
    static const Dwfl_Callbacks callbacks = {dwfl_build_id_find_elf, dwfl_standard_find_debuginfo,
                                             dwfl_offline_section_address, nullptr};
    std::unique_ptr<Dwfl, DwflDeleter> dwfl(dwfl_begin(&callbacks));
    if (!dwfl) {
        close_descriptor(fd);
        throw Failure(path, dwfl_error_text());
    }
    // libdwfl owns the descriptor from here on.
    Dwfl_Module* module = dwfl_report_offline(dwfl.get(), path.c_str(), path.c_str(), fd);
    if (!module)
        throw Failure(path, dwfl_error_text());
    dwfl_report_end(dwfl.get(), nullptr, nullptr);

    Dwarf_Addr bias = 0;
    Elf* elf = dwfl_module_getelf(module, &bias);
    if (!elf)
        throw Failure(path, dwfl_error_text());
    program.bias = bias;
    read_header(elf, program);
    const unsigned char* id = nullptr;
    GElf_Addr id_address;
    const int id_size = dwfl_module_build_id(module, &id, &id_address);
    if (id_size > 0)
        program.build_id.assign(reinterpret_cast<const char*>(id), id_size);
    read_lines(module, program, working_directory);
    if (program.segments.empty())
        throw Failure(path, "no line information: assemble with -g (as -g, gcc -g) and trace "
                            "hand-written assembly with tlac --line-markers");
    read_functions(module, program);
    read_plt(elf, program);
    drop_untraced(elf, program);
    read_form(elf, program);
    read_jumps(module, program);
    std::sort(program.code.begin(), program.code.end(),
              [](const Program::Code& a, const Program::Code& b) { return a.start < b.start; });
    give_padding_the_line_before(program);
    program.lone_braces = lone_braces(program);
    return program;
}

} // namespace tlac::report
