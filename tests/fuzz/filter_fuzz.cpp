// Differential fuzzing of the filter: random options, input, read block and buffer sizes and
// read lengths, held against the reference model.
//
// Input layout: flags, comment char, ignore char, read block size, write buffer size, read
// length limit, then the debug name, include part 1 and include part 2 (each a length byte and
// its bytes), then, only when the prelude flag is set, the prelude (a length byte and its bytes);
// everything after that is the source text. Flags: 1 -f, 2 -q, 4 -s, 8 --labels,
// 16 --it-blocks, 32 --prelude, 128 a second flags byte (read right after the first: 1
// --before, 2 --leaders, 4 --line-markers, whose name then follows the prelude; bits 3 to 5
// the architecture of --arch, if any).
#include "filter.hpp"
#include "fuzz_bytes.hpp"
#include "memory_io.hpp"
#include "reference_model.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// 0 to 199 give 1 to 200 bytes; above that, whole KiB, and 255 the default.
std::size_t buffer_size(std::uint8_t v, std::size_t fallback) {
    if (v < 200) {
        return std::size_t{v} + 1;
    }
    return v == 255 ? fallback : std::size_t{v - 199u} * 1024;
}

void fail(const char* what) {
    std::fprintf(stderr, "filter_fuzz: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzBytes in(data, size);
    const std::uint8_t flags = in.byte();
    const std::uint8_t more = (flags & 128) != 0 ? in.byte() : 0;
    reference::Options ref;
    ref.before = (more & 1) != 0;
    ref.leaders = (more & 2) != 0;
    // Bits 3 to 5: none, or one of the architectures whose rules --arch takes.
    const auto architectures = tlac::arch::architectures();
    const std::size_t arch_pick = (more >> 3) & 7;
    if (arch_pick != 0 && arch_pick <= architectures.size()) {
        ref.arch = architectures[arch_pick - 1].name;
    }
    ref.debug_first = (flags & 1) != 0;
    ref.quote_double = (flags & 2) != 0;
    ref.quote_single = (flags & 4) != 0;
    ref.labels = (flags & 8) != 0;
    ref.it_blocks = (flags & 16) != 0;
    ref.comment_char = static_cast<char>(in.byte());
    ref.ignore_char = static_cast<char>(in.byte());
    tlac::BufferSizes sizes{buffer_size(in.byte(), tlac::DEFAULT_READ_BLOCK_SIZE),
                            buffer_size(in.byte(), tlac::DEFAULT_WRITE_BUFFER_SIZE)};
    const std::uint8_t chunk = in.byte();
    ref.debug_name = in.text();
    ref.include_part1 = in.text();
    ref.include_part2 = in.text();
    if ((flags & 32) != 0) {
        ref.prelude = in.text();
    }
    if ((more & 4) != 0) {
        ref.line_markers = in.text();
        if (ref.line_markers->find('\n') != std::string::npos) {
            return 0; // the command line never lets such a name through
        }
    }
    const std::string_view source = in.rest();

    tlac::FilterSettings settings;
    settings.comment_char = ref.comment_char;
    settings.debug_name = ref.debug_name;
    settings.ignore_char = ref.ignore_char;
    settings.include_part1 = ref.include_part1;
    settings.include_part2 = ref.include_part2;
    settings.debug_first = ref.debug_first;
    settings.quote_double = ref.quote_double;
    settings.quote_single = ref.quote_single;
    settings.labels = ref.labels;
    settings.it_blocks = ref.it_blocks;
    if (ref.prelude) {
        settings.prelude = *ref.prelude;
    }
    settings.before = ref.before;
    settings.leaders = ref.leaders;
    settings.architecture = ref.arch.empty() ? nullptr : tlac::arch::architecture_named(ref.arch);
    if (ref.line_markers) {
        settings.line_markers = *ref.line_markers;
    }
    settings = tlac::with_implications(settings);
    tlac::testing::StringReader reader(source, chunk == 0 ? SIZE_MAX : chunk);
    tlac::testing::StringWriter strings;
    const tlac::FilterStatus status = tlac::filter_source(reader, strings, settings, sizes);
    if (!status.ok()) {
        fail("the run failed");
    }
    if (strings.text != reference::filter(source, ref)) {
        fail("output differs from the reference model");
    }
    return 0;
}
