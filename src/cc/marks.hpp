// The marks that the assembler front leaves in every object it traces (a section .tlac_cc
// holding the driver's settings): read back at a link, so that an object of another form,
// such as one that a compiler cache served for another build, is never linked in silence.
#pragma once

#include "target.hpp"

#include <string>
#include <vector>

namespace tlac_cc {

// The forms of the traced objects in FILE (an object or an archive), one per mark, in the
// order they come; none for a file that tlac-cc did not trace or cannot read.
std::vector<Form> marked_forms(const std::string& file);

} // namespace tlac_cc
