// Where tlac-cc finds its parts: the kit, tlac, and the folder of its assembler front. The
// same layout serves an install (PREFIX/bin, PREFIX/libexec/tlac, PREFIX/share/tlac/trace)
// and a build folder (build/tlac-cc, build/libexec/tlac, build/share/tlac/trace, the last a
// link to the source tree's trace/).
#pragma once

#include <string>

namespace tlac_cc {

// Each returns an empty string when the part is not found.
std::string find_kit();          // $TLAC_CC_KIT, else beside this program
std::string find_tlac();         // $TLAC_CC_TLAC, else beside this program, else on PATH
std::string find_front_folder(); // the folder that holds the `as` front

} // namespace tlac_cc
