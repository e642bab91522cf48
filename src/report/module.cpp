/*
 * Reads from ELF files what is needed to match counts to a module, and finds candidate files in a
 * folder. read_module_file() gathers the kind, build ID, executable ranges and number of 16-byte
 * records in the tlac_counts section. trace_point_addresses() takes that result, opens the file
 * again and decodes one address per record. walk_folder() hands each readable regular file to a
 * callback with its first bytes, which is_elf() can test.
 */
#include "module.hpp"

#include "counts_file.hpp"
#include "input_file.hpp"

#include <algorithm>
#include <elfutils/libdwelf.h>
#include <filesystem>
#include <gelf.h>
#include <libelf.h>
#include <memory>

namespace tlac::report {

namespace {

// Owns the descriptor and the libelf handle together. Data that libelf returns belong to the
// handle, so they must be copied or used up before this object goes. Copying is barred because two
// copies would release both twice.
struct ElfFile {
    explicit ElfFile(const std::string& path) : fd(open_descriptor(path)) {
        // libelf requires this call before elf_begin().
        elf_version(EV_CURRENT);
        elf = elf_begin(fd, ELF_C_READ_MMAP, nullptr);
        if (!elf || elf_kind(elf) != ELF_K_ELF) {
            // The destructor does not run when a constructor throws, so both resources are
            // released by hand here.
            if (elf)
                elf_end(elf);
            close_descriptor(fd);
            throw Failure(path, "not a valid ELF file");
        }
    }
    ~ElfFile() {
        elf_end(elf);
        close_descriptor(fd);
    }
    ElfFile(const ElfFile&) = delete;
    ElfFile& operator=(const ElfFile&) = delete;
    int fd;
    Elf* elf = nullptr;
};

// The section found belongs to elf and is valid only as long as it. A null result stands for no
// such section as well as for unreadable section names.
Elf_Scn* counts_section(Elf* elf) {
    std::size_t names;
    if (elf_getshdrstrndx(elf, &names) != 0)
        return nullptr;
    for (Elf_Scn* section = elf_nextscn(elf, nullptr); section;
         section = elf_nextscn(elf, section)) {
        GElf_Shdr header;
        if (!gelf_getshdr(section, &header))
            continue;
        const char* name = elf_strptr(elf, names, header.sh_name);
        if (name && std::string_view(name) == "tlac_counts")
            return section;
    }
    return nullptr;
}

} // namespace

bool is_elf(std::string_view start) {
    // The literal is split because E is a hex digit and would otherwise join the \x7f escape. A
    // start shorter than four bytes compares unequal.
    return start.substr(0, 4) == "\x7f"
                                 "ELF";
}

ModuleFile read_module_file(const std::string& path) {
    ElfFile file(path);
    ModuleFile module;
    module.path = path;
    GElf_Ehdr header;
    if (!gelf_getehdr(file.elf, &header))
        throw Failure(path, "not a valid ELF file");
    module.machine = header.e_machine;
    // Position-independent executables are ET_DYN too, so they share a kind with shared libraries.
    module.kind = header.e_type == ET_REL   ? ElfKind::relocatable
                  : header.e_type == ET_DYN ? ElfKind::position_independent
                                            : ElfKind::executable;
    const void* id = nullptr;
    const ssize_t id_size = dwelf_elf_gnu_build_id(file.elf, &id);
    if (id_size > 0)
        module.build_id.assign(static_cast<const char*>(id), static_cast<std::size_t>(id_size));
    std::size_t count = 0;
    if (elf_getphdrnum(file.elf, &count) == 0) {
        for (std::size_t i = 0; i < count; ++i) {
            GElf_Phdr segment;
            if (gelf_getphdr(file.elf, static_cast<int>(i), &segment) &&
                segment.p_type == PT_LOAD && (segment.p_flags & PF_X) && segment.p_memsz > 0) {
                // The end is one past the last byte: address 0x1000 with size 0x234 gives 0x1000
                // to 0x1234.
                module.executable_segments.push_back(
                    {segment.p_vaddr, segment.p_vaddr + segment.p_memsz});
                module.code_bytes += segment.p_memsz;
            }
        }
    }
    if (Elf_Scn* section = counts_section(file.elf)) {
        GElf_Shdr section_header;
        // 64 bytes of section make 4 points. Without the section trace_points stays unset, which
        // differs from zero.
        if (gelf_getshdr(section, &section_header))
            module.trace_points = section_header.sh_size / 16;
    }
    return module;
}

std::vector<std::uint64_t> trace_point_addresses(const ModuleFile& module) {
    std::vector<std::uint64_t> addresses;
    // Each case that cannot be decoded gives an empty list, not an error.
    if (module.kind != ElfKind::executable || !module.trace_points)
        return addresses;
    ElfFile file(module.path);
    Elf_Scn* section = counts_section(file.elf);
    GElf_Shdr header;
    if (!section || !gelf_getshdr(section, &header) || header.sh_type != SHT_PROGBITS)
        return addresses;
    Elf_Data* data = elf_rawdata(section, nullptr);
    // The count must agree with the one read earlier, which also keeps the loop below inside the
    // buffer.
    if (!data || !data->d_buf || data->d_size / 16 != *module.trace_points)
        return addresses;
    const auto* bytes = static_cast<const unsigned char*>(data->d_buf);
    addresses.resize(*module.trace_points);
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        std::uint64_t value = 0;
        // elf_rawdata() does no byte-order conversion, so the record's first eight bytes are put
        // together lowest first: 34 12 40 and five zeros give 0x401234. The record's own address
        // goes along with the value.
        for (int b = 0; b < 8; ++b)
            value |= std::uint64_t{bytes[16 * i + b]} << (8 * b);
        addresses[i] = tlac::record_address(header.sh_addr + 16 * i, value);
    }
    return addresses;
}

void walk_folder(const std::string& folder,
                 const std::function<void(const std::string& path, std::string_view start)>& file) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                        error);
    if (error)
        throw Failure(folder, error.message());
    // Walked as it is read: memory does not grow with the number of files.
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error)
            throw Failure(folder, error.message());
        // Kept apart from error, so that a file whose type cannot be told is skipped without
        // ending the walk.
        std::error_code kind_error;
        if (!it->is_regular_file(kind_error))
            continue;
        const std::string path = it->path().string();
        std::string start(8, '\0');
        std::size_t used = 0;
        try {
            InputStream in(path);
            // A read may return less than asked for, so it repeats until eight bytes or the end of
            // the file.
            while (used < start.size()) {
                const std::size_t got = in.read(start.data() + used, start.size() - used);
                if (got == 0)
                    break;
                used += got;
            }
        } catch (const Failure&) {
            continue; // unreadable files of a build tree are none of ours
        }
        start.resize(used);
        // Called outside the try block, so a Failure from the callback reaches the caller. The
        // view of start holds only during the call.
        file(path, start);
    }
    // A failed increment() turns the iterator into the end iterator, which leaves the loop;
    // without this test a broken-off walk would look complete.
    if (error)
        throw Failure(folder, error.message());
}

} // namespace tlac::report
