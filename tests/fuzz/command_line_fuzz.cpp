// Differential fuzzing of the command line: random argument vectors through parse_command_line,
// held against the reference model's table of option rules.
//
// Input layout: arguments separated by zero bytes. Arguments are drawn mostly from a few
// interesting words (the byte 0x01 followed by an index picks one), so that the parser's
// paths are reached often.
#include "fuzz_bytes.hpp"
#include "options.hpp"
#include "reference_model.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* const WORDS[] = {"-1", "-2", "-c",  "-f", "-h", "-i", "-n", "-q", "-s",
                             "-",  "--", "-ff", "-x", "",   "%s", "-F", "/f", "x"};

std::string pick(std::string arg) {
    if (arg.size() >= 2 && arg[0] == '\x01') {
        const auto index = static_cast<unsigned char>(arg[1]) % std::size(WORDS);
        return WORDS[index];
    }
    if (arg.size() >= 2 && arg[0] == '\x02') {
        return std::string(static_cast<unsigned char>(arg[1]) % 120,
                           'v'); // around the 79-byte limit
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
    const reference::Options have{got.comment_char,
                                  got.ignore_char,
                                  std::string(got.debug_name.view()),
                                  std::string(got.include_part1.view()),
                                  std::string(got.include_part2.view()),
                                  got.debug_first,
                                  got.quote_double,
                                  got.quote_single};
    if (!(have == *want)) {
        fail("option values differ from the reference");
    }
    return 0;
}
