#include "help.hpp"

#include "platform.hpp"

#include <cstdlib>

namespace tlac {

namespace {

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

constexpr std::string_view LONG_OPTIONS_TEXT =
    "\n"
    " Long options:\n"
    "  --labels            = Also trace an instruction after labels in column 1 (loop: add ...)\n"
    "  --it-blocks         = Keep Thumb-2 IT blocks whole: debug after the block, not inside\n"
    "  --prelude TEXT      = Write TEXT as the first line of the output\n"
    "  --before            = Debug before each instruction line instead of after it\n"
    "  --leaders           = Debug only before the first instruction of each straight-line\n"
    "                        block (implies --before and --labels)\n"
    "  --guard             = No debug line where code depends on its own layout, nor\n"
    "                        between 'tlac: off' and 'tlac: on' comments\n"
    "  --line-markers NAME = Write line markers, so that as -g gives the lines of file NAME\n"
    "  --referenced-labels = With --leaders: a local label (.L...) that nothing refers to\n"
    "                        starts no block\n"
    "  --flags-dead NAME   = With --leaders, x86-64: debug NAME in place of the debug name\n"
    "                        where no instruction can read the status flags before they are\n"
    "                        written again\n"
    "  --psabi-flags       = With --flags-dead: calls, returns and jumps to other files leave\n"
    "                        the flags dead (compiler output only)\n"
    "  --flow-records      = With --leaders, x86-64: a record of each block's control flow\n"
    "                        in .debug_tlac_flow, and no debug line where the records give\n"
    "                        the block's count\n"
    "  --flow-hits         = --flow-records for the hit kit: no debug line only where the\n"
    "                        block runs in exactly the runs of a traced one\n"
    "  --help              = This help, on standard output\n"
    "  --version           = Show the version\n";

} // namespace

std::string_view help_text() {
    return HELP_TEXT;
}

std::string_view long_options_text() {
    return LONG_OPTIONS_TEXT;
}

void show_help(int status) {
    // The status is what matters here; a failed write to standard error cannot be reported anyway.
    platform::write_standard_error(HELP_TEXT);
    std::exit(status);
}

} // namespace tlac
