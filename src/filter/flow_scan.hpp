// A first pass over the whole input, for the long options that need to know the file before
// they write it: which labels something refers to, and where x86-64's status flags are dead.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tlac {

// Facts about one input line, as bits.
enum LineFact : std::uint8_t {
    // The line defines labels, and nothing refers to any of them: local (.L) labels that no
    // instruction and no data outside the debug sections names.
    UNREFERENCED_LABELS = 1,
    // The line holds an x86-64 instruction before which no instruction can read the status
    // flags that an add would write.
    FLAGS_DEAD = 2,
};

struct ScanSettings {
    char comment_char = '#';
    bool flags = false; // work out FLAGS_DEAD (x86-64, AT&T syntax)
    // A call, a return and a jump out of the file leave the flags dead (the psABI: compiler
    // output); without it they may be read there.
    bool psabi = false;
};

// One entry per line of `text` (lines end in a line feed; a last line without one counts).
std::vector<std::uint8_t> scan_flow(std::string_view text, const ScanSettings& settings);

} // namespace tlac
