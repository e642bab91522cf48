// ELF files as the modules that counts belong to: what ties a counts block to one (machine,
// build ID, the number of its trace points), read without the debug info, and the folders
// searched for them.
#pragma once

#include "program.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tlac::report {

struct ModuleFile {
    std::string path;
    unsigned machine = 0;
    ElfKind kind = ElfKind::executable;
    std::string build_id;
    // The records of its tlac_counts section, where it has one.
    std::optional<std::uint64_t> trace_points;
    std::vector<AddressRange> executable_segments;
    std::uint64_t code_bytes = 0; // in executable segments
};

// Whether these first bytes start an ELF file.
bool is_elf(std::string_view start);

// Throws Failure where the file is not a readable ELF file.
ModuleFile read_module_file(const std::string& path);

// The trace points' link-time addresses as the file holds them, in the order of its
// tlac_counts section: only where the linker wrote them in (not a PIE, whose loader does).
// Empty otherwise.
std::vector<std::uint64_t> trace_point_addresses(const ModuleFile& module);

// Every regular file below `folder` (symbolic links to folders are not followed), with its
// first bytes, up to 8. Throws Failure where the folder cannot be read.
void walk_folder(const std::string& folder,
                 const std::function<void(const std::string& path, std::string_view start)>& file);

} // namespace tlac::report
