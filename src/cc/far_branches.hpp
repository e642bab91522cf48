// ARMv6-M's branches that trace points put out of reach, lengthened one by one: the
// assembler names their lines, and each such line asks the kit for a longer form of its
// own branch alone (trace/armv6m/count.s), rather than every branch of the file.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace tlac_cc {

// The lines of NAME that MESSAGES (the assembler's, at the program's lines) say hold a
// branch out of range.
std::set<long> out_of_reach_lines(std::string_view messages, std::string_view name);

// TRACED (tlac's output, numbered by its line markers) with the branch on each of LINES in
// the next longer form: `.set .Ltlac_far, 1;` before it, or 1 made 2. Same line count, so
// the markers still number every line. Returns false when no line could be lengthened
// more: the longest form everywhere is all that is left.
bool lengthen_branches(std::string& traced, const std::set<long>& lines);

} // namespace tlac_cc
