// Differential fuzzing of the command line: random argument vectors through parse_command_line,
// held against the reference model's table of option rules.
//
// Input layout: arguments separated by zero bytes. Arguments are drawn mostly from a few
// interesting words (the byte 0x01 followed by an index picks one), so that the parser's
// paths are reached often; 0x02 and a length byte give that many `v`s, 0x03 and a length byte
// `--prelude=` and that many `v`s (both around the 79-byte limit), 0x04 and a length byte
// `--line-markers=` and 4,080 to 4,111 `v`s (around its 4,095-byte limit), 0x05 a name with a
// line feed.
#include "fuzz_bytes.hpp"
#include "options.hpp"
#include "reference_model.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* const WORDS[] = {"-1",
                             "-2",
                             "-c",
                             "-f",
                             "-h",
                             "-i",
                             "-n",
                             "-q",
                             "-s",
                             "-",
                             "--",
                             "-ff",
                             "-x",
                             "",
                             "%s",
                             "-F",
                             "/f",
                             "x",
                             "--labels",
                             "--it-blocks",
                             "--prelude",
                             "--help",
                             "--version",
                             "--prelude=x",
                             "--label",
                             "--labels=x",
                             "--prelude=",
                             "--HELP",
                             "--help=x",
                             "--version=1",
                             "--before",
                             "--leaders",
                             "--guard",
                             "--referenced-labels",
                             "--psabi-flags",
                             "--flow-records",
                             "--flow-hits",
                             "--free-registers",
                             "--psabi-registers",
                             "--flags-dead",
                             "--flags-dead=x",
                             "--flags-dead=",
                             "--line-markers",
                             "--line-markers=x",
                             "--line-markers=",
                             "--before=x",
                             "--line-marker",
                             "--arch",
                             "--arch=arm",
                             "--arch=x86-64",
                             "riscv32",
                             "--arch=",
                             "a\nb"};

std::string pick(std::string arg) {
    if (arg.size() >= 2 && arg[0] == '\x01') {
        const auto index = static_cast<unsigned char>(arg[1]) % std::size(WORDS);
        return WORDS[index];
    }
    if (arg.size() >= 2 && arg[0] == '\x02') {
        return std::string(static_cast<unsigned char>(arg[1]) % 120,
                           'v'); // around the 79-byte limit
    }
    if (arg.size() >= 2 && arg[0] == '\x03') {
        return "--prelude=" + std::string(static_cast<unsigned char>(arg[1]) % 120, 'v');
    }
    if (arg.size() >= 2 && arg[0] == '\x04') {
        return "--line-markers=" + std::string(4080 + static_cast<unsigned char>(arg[1]) % 32, 'v');
    }
    if (arg.size() >= 1 && arg[0] == '\x05') {
        return "--line-markers=a\nb";
    }
    return arg;
}

void fail(const char* what) {
    std::fprintf(stderr, "command_line_fuzz: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args;
    std::string current;
    for (std::size_t i = 0; i < size && args.size() < 64; ++i) {
        if (data[i] == 0) {
            args.push_back(pick(current));
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (!current.empty()) {
        args.push_back(pick(current));
    }

    std::vector<const char*> argv{"tlac"};
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    tlac::Options got = tlac::default_options();
    const bool ok = tlac::parse_command_line(static_cast<int>(argv.size()), argv.data(), got);
    const std::optional<reference::Options> want = reference::parse(args);
    if (ok != want.has_value()) {
        fail("run or help: the parser and the reference disagree");
    }
    if (!ok) {
        return 0;
    }
    if (static_cast<int>(got.action) != static_cast<int>(want->action)) {
        fail("the action differs from the reference");
    }
    if (want->action != reference::Action::run) {
        return 0; // nothing else of a --help or --version command line is used
    }
    reference::Options have;
    have.comment_char = got.comment_char;
    have.ignore_char = got.ignore_char;
    have.debug_name = got.debug_name.view();
    have.include_part1 = got.include_part1.view();
    have.include_part2 = got.include_part2.view();
    have.debug_first = got.debug_first;
    have.quote_double = got.quote_double;
    have.quote_single = got.quote_single;
    have.labels = got.labels;
    have.it_blocks = got.it_blocks;
    have.before = got.before;
    have.leaders = got.leaders;
    have.guard = got.guard;
    have.referenced_labels = got.referenced_labels;
    have.psabi_flags = got.psabi_flags;
    have.flow_records = got.flow_records;
    have.flow_hits = got.flow_hits;
    have.free_registers = got.free_registers;
    have.psabi_registers = got.psabi_registers;
    if (got.architecture) {
        have.arch = got.architecture->name;
    }
    if (!got.flags_dead.view().empty()) {
        have.flags_dead = got.flags_dead.view();
    }
    if (got.line_markers) {
        have.line_markers = *got.line_markers;
    }
    if (got.has_prelude) {
        have.prelude = got.prelude.view();
    }
    if (!(have == *want)) {
        fail("option values differ from the reference");
    }
    return 0;
}
