// tlac: inserts debug tracing code into assembly source, from standard input to standard output.
#include "background_writer.hpp"
#include "filter.hpp"
#include "flow_scan.hpp"
#include "help.hpp"
#include "options.hpp"
#include "platform.hpp"
#include "register_liveness.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifndef TLAC_VERSION
#define TLAC_VERSION "unknown"
#endif

namespace {

constexpr int EXIT_IO_ERROR = 2;
// Into a file: the size of cat's writes, which a file system takes fastest from a cache.
constexpr std::size_t FILE_WRITE_BUFFER_SIZE = 128 * 1024;

// One line on standard error, built without allocating: memory may be what ran out.
void report(std::string_view what, int error) {
    std::array<char, 512> message;
    std::size_t used = 0;
    const auto add = [&](std::string_view text) {
        const std::size_t n = std::min(text.size(), message.size() - 1 - used);
        std::copy_n(text.data(), n, message.data() + used);
        used += n;
    };
    add("tlac: ");
    add(what);
    add(": ");
    add(tlac::platform::error_text(error));
    message[used++] = '\n';
    tlac::platform::write_standard_error({message.data(), used});
}

// The whole input, held once for the first pass, served again from memory: to the run that
// plans --flow-records and to the run that writes.
class HeldView final : public tlac::Reader {
  public:
    explicit HeldView(std::string_view text) : text_(text) {}
    tlac::IoResult read(char* buffer, std::size_t size) override {
        const std::size_t n = std::min(size, text_.size() - at_);
        std::copy_n(text_.data() + at_, n, buffer);
        at_ += n;
        return {n, 0};
    }

  private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// Takes every byte and keeps none.
class Discard final : public tlac::Writer {
  public:
    tlac::IoResult write(const char*, std::size_t size) override { return {size, 0}; }
};

// Writes all of `texts` to standard output and closes it, for --help and --version.
int show(std::initializer_list<std::string_view> texts) {
    tlac::platform::StandardOutput output;
    for (const std::string_view text : texts) {
        if (const int error = output.write(text.data(), text.size()).error) {
            report("error writing standard output", error);
            return EXIT_IO_ERROR;
        }
    }
    if (const int error = tlac::platform::close_standard_output()) {
        report("error writing standard output", error);
        return EXIT_IO_ERROR;
    }
    return 0;
}

// What the whole-file scans give: the input, the facts of each line (--referenced-labels,
// --flags-dead) and the free registers of each trace point (--free-registers).
struct FirstPass {
    std::string text;
    std::vector<std::uint8_t> facts;
    std::vector<std::uint16_t> free_registers;
};

// Reads all of standard input and scans it; false where the read failed (reported).
bool first_pass(const tlac::Options& options, tlac::Reader& input, FirstPass& pass) {
    using namespace tlac;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const IoResult got = input.read(buffer.data(), buffer.size());
        if (got.error != 0) {
            report("error reading standard input", got.error);
            return false;
        }
        if (got.count == 0) {
            break;
        }
        pass.text.append(buffer.data(), got.count);
    }
    pass.facts = scan_flow(pass.text, {.comment_char = options.comment_char,
                                       .flags = !options.flags_dead.view().empty(),
                                       .psabi = options.psabi_flags});
    if (!options.referenced_labels) {
        for (std::uint8_t& fact : pass.facts) {
            fact &= static_cast<std::uint8_t>(~UNREFERENCED_LABELS);
        }
    }
    if (options.free_registers) {
        if (const auto arch = register_arch_named(options.architecture->name)) {
            pass.free_registers = free_register_pairs(pass.text, options.comment_char, *arch,
                                                      options.psabi_registers);
        }
    }
    return true;
}

// --flow-records: a first run finds the trace points of the plain form, whose blocks the plan
// then derives where it can. False where that run failed (reported).
bool plan_blocks(const tlac::Options& options, const FirstPass& pass,
                 const tlac::FilterSettings& settings, const tlac::BufferSizes& sizes,
                 tlac::FlowPlan& plan) {
    using namespace tlac;
    std::vector<std::size_t> placed;
    FilterSettings plain = settings;
    plain.placed_lines = &placed;
    HeldView again(pass.text);
    Discard nowhere;
    if (const FilterStatus first = filter_source(again, nowhere, plain, sizes); !first.ok()) {
        report(first.lacking, first.memory_error);
        return false;
    }
    plan = plan_flow(pass.text,
                     {.comment_char = options.comment_char,
                      .flags = false,
                      .psabi = options.psabi_flags,
                      .copies = options.flow_hits,
                      .architecture = options.architecture},
                     placed, pass.facts);
    return true;
}

// The status of a run, each failure reported.
int finish(tlac::FilterStatus status) {
    if (status.write_error == 0) {
        // Some file systems report a failed write only here.
        status.write_error = tlac::platform::close_standard_output();
    }
    if (status.read_error != 0) {
        report("error reading standard input", status.read_error);
    }
    if (status.memory_error != 0) {
        report(status.lacking, status.memory_error);
    }
    if (status.write_error != 0) {
        report("error writing standard output", status.write_error);
    }
    return status.ok() ? 0 : EXIT_IO_ERROR;
}

int run(int argc, char** argv) {
    using namespace tlac;
    Options options = default_options();
    const platform::StreamFacts streams = platform::prepare_standard_streams();
    if (!parse_command_line(argc, argv, options)) {
        if (!options.refused.empty()) {
            platform::write_standard_error("tlac: " + std::string(options.refused) + "\n");
        }
        show_help(1);
    }
    if (options.action == Action::long_help) {
        const std::string long_options = long_options_text();
        return show({help_text(), long_options});
    }
    if (options.action == Action::version) {
        return show({"tlac " TLAC_VERSION "\n"});
    }
    if (streams.output_is_input) {
        // Into the file it reads, tlac would read its own output back: without end when
        // appending, and the file is lost either way.
        platform::write_standard_error(
            "tlac: standard input and standard output are the same file\n");
        return EXIT_IO_ERROR;
    }
    platform::StandardInput standard_input;
    Reader* input = &standard_input;
    // --referenced-labels, --flags-dead, --free-registers and --flow-records need the whole
    // file before its first line is written.
    FirstPass pass;
    std::optional<HeldView> held;
    const bool whole_file = needs_first_pass(options);
    if (whole_file) {
        if (!first_pass(options, standard_input, pass)) {
            return EXIT_IO_ERROR;
        }
        input = &held.emplace(pass.text);
    }
    platform::StandardOutput direct;
    // Into a file, a thread takes the writes once the output has filled half a buffer, with
    // buffers of the size that the system copies fastest; it holds three while a fourth fills.
    BufferSizes sizes;
    if (streams.output_is_file) {
        sizes.write_buffer = FILE_WRITE_BUFFER_SIZE;
    }
    BackgroundWriter output(direct, streams.output_is_file ? sizes.write_buffer / 2 : 0);
    FilterSettings settings = filter_settings(options, whole_file ? &pass.facts : nullptr);
    if (options.free_registers && register_arch_named(options.architecture->name)) {
        settings.free_registers = &pass.free_registers;
    }
    FlowPlan plan;
    if (whole_file && options.flow_records) {
        if (!plan_blocks(options, pass, settings, sizes, plan)) {
            return EXIT_IO_ERROR;
        }
        settings.flow = &plan;
    }
    return finish(filter_source(*input, output, settings, sizes));
}

} // namespace

int main(int argc, char** argv) {
    // Nothing in a run allocates with a throwing new: this only keeps a fault from aborting.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        report("memory", ENOMEM);
    } catch (...) {
        tlac::platform::write_standard_error("tlac: internal error\n");
    }
    return EXIT_IO_ERROR;
}
