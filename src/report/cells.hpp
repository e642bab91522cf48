// Firmware counts: the cells dumps that trace/firmware.c and trace/arm/dump-counts.gdb
// write (by semihosting, a serial port or gdb), read with the map that the ELF keeps in
// .debug_tlac_cells (doc/counting.md).
#pragma once

#include "counts_file.hpp"
#include "program.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace tlac {
class InputStream;
}

namespace tlac::report {

// The counts of a firmware's cells: one record per trace point whose code was kept.
struct CellCounts {
    std::vector<CountRecord> records;
    bool hits = false; // every cell is the hit form's byte (whether it ran, in how many runs)
};

inline constexpr std::string_view CELLS_MAGIC = "TLACCEL1";
inline constexpr std::string_view CELLS_LOG_BEGIN = "tlac-cells-begin";

// Whether the stream that starts with START (at least 8 bytes where the stream has them) is a
// cells dump or a log with dumps between markers. Where it is, fills COUNTS with one record
// per trace point of PROGRAM whose code was kept (the counts of every dump of a log added up)
// and returns true; where it is not, returns false with START extended by whatever was read
// to tell. Throws Failure where a dump does not fit the program, or its cells were never set
// up on the target.
bool read_cells_input(InputStream& in, std::string& start, const Program& program,
                      CellCounts& counts);

// The counts of one cells dump (BYTES) of PROGRAM; NAME for messages. Throws Failure.
CellCounts cells_to_counts(std::string_view bytes, const std::string& name, const Program& program);

// The dumps of a serial log, each as the bytes that its lines carry. Throws Failure at a
// garbled or unfinished dump.
// FIRST_LINE: the number of the log's first line, for messages.
std::vector<std::string> dumps_in_log(std::string_view log, const std::string& name,
                                      std::size_t first_line = 1);

} // namespace tlac::report
