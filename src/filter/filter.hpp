// The line filter: copies assembly source and writes a debug line after every instruction line,
// then the include line.
#pragma once

#include "architecture.hpp"
#include "flow_scan.hpp"
#include "io.hpp"
#include "line_rules.hpp"
#include "output_buffer.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tlac {

inline constexpr std::size_t DEFAULT_READ_BLOCK_SIZE = 128 * 1024;
// A large buffer, so that a pipe or a file sees few large writes: into a pipe, the reader then
// overlaps them with the filtering, and no second thread is needed.
inline constexpr std::size_t DEFAULT_WRITE_BUFFER_SIZE = 512 * 1024;
// Where memory is short, the buffers shrink down to these before the run gives up.
inline constexpr std::size_t SMALLEST_BUFFER_SIZE = 4096;

// What the filter does, as tlac's options ask (options.hpp), with their implications resolved
// (with_implications).
struct FilterSettings {
    char comment_char = '@';
    std::string_view debug_name = "DEBUG_CODE";
    char ignore_char = '.';
    std::string_view include_part1;
    std::string_view include_part2;
    bool debug_first = false;
    bool quote_double = false;
    bool quote_single = false;
    // Assembler-aware rules, off by default.
    bool labels = false;                     // trace an instruction after labels on a column-1 line
    bool it_blocks = false;                  // no debug line inside a Thumb-2 IT block
    std::optional<std::string_view> prelude; // written, with a line feed, before anything else
    // Placement and line markers, off by default; these take the line-at-a-time path.
    bool before = false;  // the debug line before its instruction line instead of after it
    bool leaders = false; // only before the first instruction of each straight-line block
    // No debug line where the code depends on its own layout (guard.hpp); the whole input is
    // read before the first line is written.
    bool guard = false;
    std::optional<std::string_view> line_markers; // the file name that the markers give
    // From a first pass over the whole input (flow_scan.hpp): a LineFact set per line, and the
    // name written where the flags are dead (empty: the debug name everywhere).
    const std::vector<std::uint8_t>* line_facts = nullptr;
    std::string_view flags_dead_name;
    // --flow-records (placement.hpp): the plan, or where the plain form's trace points are.
    const FlowPlan* flow = nullptr;
    std::vector<std::size_t>* placed_lines = nullptr;
    // --arch: the block and placement rules of this architecture alone; nullptr for all.
    const arch::Architecture* architecture = nullptr;
    // From --free-registers: a pair of free registers per input line (register_liveness.hpp).
    const std::vector<std::uint16_t>* free_registers = nullptr;
};

struct BufferSizes {
    std::size_t read_block = DEFAULT_READ_BLOCK_SIZE;
    std::size_t write_buffer = DEFAULT_WRITE_BUFFER_SIZE;
};

// How a run ended: errno-style codes, zero when that side never failed. When memory ran out,
// `memory_error` is set and `lacking` names what could not be held.
struct FilterStatus {
    int read_error = 0;
    int write_error = 0;
    int memory_error = 0;
    std::string_view lacking;
    bool ok() const { return read_error == 0 && write_error == 0 && memory_error == 0; }
};

// SETTINGS with the implications of its options resolved, the one place where they are:
// --leaders traces before its instruction, and after labels.
FilterSettings with_implications(FilterSettings settings);

void write_include_line(OutputBuffer& output, std::string_view include_part1,
                        std::string_view include_part2, bool quote_double, bool quote_single);

// Filters the whole input, with buffer sizes of the caller's choosing: the output does not depend
// on them. A read error, or memory that cannot be had, stops the input there: what was filtered is
// written, the include line is left out. A write error stops the run at once.
FilterStatus filter_source(Reader& input, Writer& output, const FilterSettings& settings,
                           BufferSizes sizes);

} // namespace tlac
