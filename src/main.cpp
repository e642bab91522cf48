// tlac: inserts debug tracing code into assembly source, from standard input to standard output.
#include "async_writer.hpp"
#include "filter.hpp"
#include "help.hpp"
#include "options.hpp"
#include "platform.hpp"

#include <string>
#include <string_view>

namespace {

constexpr int EXIT_IO_ERROR = 2;

// Joins prefix, text and system error text into one string, so that the whole message goes to
// standard error in a single call.
void report(std::string_view what, int error) {
    std::string message = "tlac: ";
    message.append(what);
    message.append(": ");
    message.append(tlac::platform::error_text(error));
    message.push_back('\n');
    tlac::platform::write_standard_error(message);
}

} // namespace

int main(int argc, char** argv) {
    using namespace tlac;
    Options options = default_options();
    platform::prepare_standard_streams();
    if (!parse_command_line(argc, argv, options)) {
        // Does not return: the process ends here with status 1, which keeps a bad command line
        // distinct from an I/O failure.
        show_help(1);
    }
    platform::StandardInput input;
    platform::StandardOutput output;
    // Declared after `output`, which it writes through, so it is destroyed first.
    AsyncWriter writer(output);
    const FilterStatus status = process_source(
        input, writer, options.comment_char, options.debug_name.view(), options.ignore_char,
        options.include_part1.view(), options.include_part2.view(), options.debug_first,
        options.quote_double, options.quote_single);
    // Read and write errors are tested separately, so one run can report both before it returns 2.
    if (status.read_error != 0) {
        report("error reading standard input", status.read_error);
    }
    if (status.write_error != 0) {
        report("error writing standard output", status.write_error);
    }
    return status.ok() ? 0 : EXIT_IO_ERROR;
}
