// The help screen: the tool's answer to -h and to any malformed command line.
#pragma once

namespace tlac {

// Writes the help text to standard error and ends the process with `status`.
[[noreturn]] void show_help(int status);

} // namespace tlac
