#include "program.hpp"

#include "files.hpp"

#include <algorithm>
#include <dwarf.h>
#include <elfutils/libdwfl.h>
#include <gelf.h>
#include <memory>
#include <unordered_map>

namespace tlac::report {

namespace {

struct DwflDeleter {
    void operator()(Dwfl* dwfl) const { dwfl_end(dwfl); }
};

std::string dwfl_error_text() {
    const char* text = dwfl_errmsg(-1);
    return text ? text : "unknown libdwfl error";
}

std::string absolute(const std::string& path, const std::string& working_directory) {
    if (path.empty() || path[0] == '/')
        return path;
    std::string_view rest = path;
    while (rest.substr(0, 2) == "./")
        rest.remove_prefix(2);
    return working_directory + "/" + std::string(rest);
}

void read_header(Elf* elf, Program& program) {
    GElf_Ehdr header;
    if (gelf_getehdr(elf, &header) == nullptr)
        throw Failure(program.path, "not an ELF file");
    program.machine = header.e_machine;
    program.kind = header.e_type == ET_REL   ? ElfKind::relocatable
                   : header.e_type == ET_DYN ? ElfKind::position_independent
                                             : ElfKind::executable;
    std::size_t count = 0;
    if (elf_getphdrnum(elf, &count) != 0)
        return;
    for (std::size_t i = 0; i < count; ++i) {
        GElf_Phdr segment;
        if (gelf_getphdr(elf, static_cast<int>(i), &segment) && segment.p_type == PT_LOAD &&
            (segment.p_flags & PF_X) && segment.p_memsz > 0)
            program.executable_segments.push_back(
                {segment.p_vaddr, segment.p_vaddr + segment.p_memsz});
    }
}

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
        if (program.machine == EM_ARM)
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
};

// Turns one sequence's rows into segments: rows of one line that follow each other merge, and
// a row that covers no byte gives none.
void add_sequence(const std::vector<Row>& rows, std::uint64_t end, std::uint32_t sequence,
                  bool compiled, std::vector<Segment>& segments) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::uint64_t stop = i + 1 < rows.size() ? rows[i + 1].address : end;
        if (stop <= rows[i].address || rows[i].line == 0)
            continue;
        if (!segments.empty()) {
            Segment& last = segments.back();
            if (last.sequence == sequence && last.end == rows[i].address &&
                last.file == rows[i].file && last.line == rows[i].line) {
                last.end = stop;
                continue;
            }
        }
        segments.push_back(
            {rows[i].address, stop, rows[i].file, rows[i].line, sequence, compiled, false});
    }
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

std::string_view base_name(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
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
    const auto file_index = [&](const char* name) {
        auto known = by_pointer.find(name);
        if (known != by_pointer.end())
            return known->second;
        const std::string path = absolute(name, working_directory);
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
        const int language = dwarf_srclang(cu);
        const bool compiled = language >= 0 && language != DW_LANG_Mips_Assembler;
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
            const char* name = dwfl_lineinfo(line, &address, &number, nullptr, nullptr, nullptr);
            Dwarf_Addr line_bias;
            Dwarf_Line* raw = dwfl_dwarf_line(line, &line_bias);
            bool end = false;
            if (raw)
                dwarf_lineendsequence(raw, &end);
            if (end) {
                // libdw sorts rows by address: the end of removed code that overlaps kept code
                // comes amid the kept code's rows, and ends nothing of it.
                if (removed) {
                    removed = false;
                    continue;
                }
                add_sequence(rows, address, sequence++, compiled, program.segments);
                rows.clear();
                continue;
            }
            if (program.kind != ElfKind::relocatable &&
                (!code_address(module, address) || in_removed(gone, address, name, number))) {
                removed = true;
                continue;
            }
            if (!name)
                name = "??";
            // Rows at one address: the last one holds the address.
            if (!rows.empty() && rows.back().address == address)
                rows.pop_back();
            rows.push_back({address, file_index(name), static_cast<std::uint32_t>(number)});
        }
    }
    std::sort(program.segments.begin(), program.segments.end(),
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
}

void mark_epilogues(Program& program) {
    for (const Function& function : program.functions) {
        if (function.size == 0)
            continue;
        const std::int64_t first = find_segment(program.segments, function.address);
        const std::int64_t last =
            find_segment(program.segments, function.address + function.size - 1);
        // The segment may run on over the padding after the function.
        if (first >= 0 && last > first && program.segments[last].compiled)
            program.segments[last].epilogue = true;
    }
}

// The last bytes of every segment, where an unconditional jump would sit.
void read_jumps(Dwfl_Module* module, Program& program) {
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

std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}
std::uint32_t le16(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8;
}
std::int64_t sign_extend(std::uint64_t value, int bits) {
    const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
    return static_cast<std::int64_t>((value ^ sign) - sign);
}

} // namespace

std::vector<std::uint64_t> jump_targets(unsigned machine, const unsigned char* tail,
                                        std::size_t size, std::uint64_t end) {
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
        if (size >= 4 && (le32(at(4)) & 0xfff) == 0x06f) { // jal zero
            const std::uint32_t w = le32(at(4));
            const std::uint64_t imm = (w >> 31 & 1) << 20 | (w >> 21 & 0x3ff) << 1 |
                                      (w >> 20 & 1) << 11 | (w >> 12 & 0xff) << 12;
            targets.push_back(end - 4 + sign_extend(imm, 21));
        }
        if (size >= 2 && (le16(at(2)) & 0xe003) == 0xa001) { // c.j
            const std::uint32_t h = le16(at(2));
            const std::uint64_t imm = (h >> 12 & 1) << 11 | (h >> 11 & 1) << 4 | (h >> 9 & 3) << 8 |
                                      (h >> 8 & 1) << 10 | (h >> 7 & 1) << 6 | (h >> 6 & 1) << 7 |
                                      (h >> 3 & 7) << 1 | (h >> 2 & 1) << 5;
            targets.push_back(end - 2 + sign_extend(imm, 12));
        }
        break;
    case EM_ARM:
        if (size >= 4 && (le32(at(4)) & 0xff000000) == 0xea000000) // b, ARM state
            targets.push_back(end + 4 + sign_extend(le32(at(4)) & 0xffffff, 24) * 4);
        if (size >= 2 && (le16(at(2)) & 0xf800) == 0xe000) // b.n
            targets.push_back(end + 2 + sign_extend(le16(at(2)) & 0x7ff, 11) * 2);
        if (size >= 4 && (le16(at(4)) & 0xf800) == 0xf000 && (le16(at(2)) & 0xd000) == 0x9000) {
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
                                                 std::size_t size, std::uint64_t end) {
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
        if (size >= 4 && (le32(at(4)) & 0x7f) == 0x63) { // beq, bne, blt, bge, bltu, bgeu
            const std::uint32_t w = le32(at(4));
            const std::uint64_t imm = (w >> 31 & 1) << 12 | (w >> 7 & 1) << 11 |
                                      (w >> 25 & 0x3f) << 5 | (w >> 8 & 0xf) << 1;
            targets.push_back(end - 4 + sign_extend(imm, 13));
        }
        if (size >= 2 && (le16(at(2)) & 0xc003) == 0xc001) { // c.beqz, c.bnez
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
                                          std::size_t size, std::uint64_t end) {
    std::vector<std::uint64_t> targets = direct_branch_targets(machine, tail, size, end);
    // A far form, as the kits write a conditional branch that must reach further: the
    // inverted condition skips an unconditional jump to the target.
    for (const std::size_t length : {std::size_t{2}, std::size_t{4}}) {
        if (size < length + 2)
            continue;
        const std::vector<std::uint64_t> skip =
            direct_branch_targets(machine, tail, size - length, end - length);
        if (std::find(skip.begin(), skip.end(), end) == skip.end())
            continue;
        for (const std::uint64_t target : jump_targets(machine, tail + size - length, length, end))
            targets.push_back(target);
    }
    return targets;
}

bool is_kit_file(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string::npos
                                      ? std::string_view(path)
                                      : std::string_view(path).substr(slash + 1);
    if (name == "count_runtime.c")
        return true;
    // trace/ARCH/NAME.s, wherever the kit is (the source tree, /usr/share/tlac).
    for (const char* arch : {"x86_64", "aarch64", "arm", "riscv64"}) {
        const std::string folder = std::string("trace/") + arch + "/";
        const auto at = path.rfind(folder);
        if (at != std::string::npos && (at == 0 || path[at - 1] == '/') &&
            path.find('/', at + folder.size()) == std::string::npos)
            return true;
    }
    return false;
}

std::int64_t find_segment(const std::vector<Segment>& segments, std::uint64_t address) {
    auto after = std::upper_bound(
        segments.begin(), segments.end(), address,
        [](std::uint64_t value, const Segment& segment) { return value < segment.start; });
    if (after == segments.begin())
        return -1;
    --after;
    return address < after->end ? after - segments.begin() : -1;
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
    mark_epilogues(program);
    read_jumps(module, program);
    return program;
}

} // namespace tlac::report
