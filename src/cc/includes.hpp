// Files that an assembly input pulls in with `.include "FILE"`, put in its place, so that tlac
// traces them as it traces the input and the report has their lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tlac_cc {

struct Expanded {
    std::string text; // the input with each include it could read in place
    bool changed = false;
};

// TEXT, the input NAME (as the assembler names it), with every `.include "FILE"` line that
// stands alone (a COMMENT, the target's comment mark, may follow it) replaced by FILE's text
// between GNU as line markers (`# L "FILE"` before it, and one naming the includer's next line
// after it), FILE resolved as GNU as does: the name as given, from the working folder, then under
// each of DIRS (the assembler's -I folders) in order. An include that cannot be resolved or read
// stays as it was: the assembler then reads it, untraced, or fails as it does untraced.
Expanded expand_includes(const std::string& text, const std::string& name,
                         const std::vector<std::string>& dirs, std::string_view comment);

// The -I folders of the assembler's arguments, in order (-I DIR and -IDIR).
std::vector<std::string> include_dirs(const std::vector<std::string>& args);

} // namespace tlac_cc
