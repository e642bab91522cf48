// The help screen: the tool's answer to -h and to any malformed command line.
#pragma once

#include <string_view>

namespace tlac {

// The help screen, as -h shows it.
std::string_view help_text();

// Writes the help text to standard error and ends the process with `status`.
[[noreturn]] void show_help(int status);

} // namespace tlac
