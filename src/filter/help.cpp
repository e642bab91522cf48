/*
 * Keeps the help screen as one constant text, handed to a caller to print or written to standard
 * error just before the process ends.
 */
#include "help.hpp"

#include "platform.hpp"

#include <cstdlib>

namespace tlac {

namespace {

// Ends in a line feed, so that the long options printed after it start on their own line.
constexpr std::string_view HELP_TEXT =
    "** Tracelace v1.0 **, 2001-Jun-15\n"
    "  - Insert debug tracing code into assembly source code.\n"
    "\n"
    " Usage: tlac [-1 string][-2 string][-c char][-f][-h][-i char][-n string][-q][-s]"
    " < in_file > out_file\n\n"
    " Options:\n"
    "  -1 = Include string; part 1\n"
    "  -2 = Include string; part 2\n"
    "  -c = Set comment character (default = @)\n"
    "  -f = Insert debug before first instruction as well\n"
    "  -h = This help screen\n"
    "  -i = Set ignore character (default = .)\n"
    "  -n = Set debug string name (default = DEBUG_CODE)\n"
    "  -q = Enclose -2 option with \"\"\n"
    "  -s = Enclose -2 option with ''\n\n"
    "Lines that start with the -c or -i characters (or spaces/tabs\n"
    "followed by these characters) are ignored.\n\n"
    "Example: -1 .include -2 file.asm -q\n"
    "Result:  Adds '.include \"file.asm\"' to the end of the output file.\n";

} // namespace

// The view is of a string literal: valid for the whole run, with nothing to free.
std::string_view help_text() {
    return HELP_TEXT;
}

void show_help(int status) {
    // The status is what matters here; a failed write to standard error cannot be reported anyway.
    platform::write_standard_error(HELP_TEXT);
    // Does not unwind the stack: destructors of the callers' local objects never run.
    std::exit(status);
}

} // namespace tlac
