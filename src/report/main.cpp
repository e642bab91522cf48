// tlac-report: the coverage of a traced program, from its counts files or step traces, as
// annotated source, an lcov tracefile, Cobertura XML, a readable trace and a summary.
#include "counts_file.hpp"
#include "coverage.hpp"
#include "diagnostics.hpp"
#include "file_system.hpp"
#include "input_file.hpp"
#include "options.hpp"
#include "output_set.hpp"
#include "paths.hpp"
#include "program.hpp"
#include "report_inputs.hpp"
#include "writers.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>

#ifndef TLAC_VERSION
#define TLAC_VERSION "unknown"
#endif

namespace {

using namespace tlac::report;
using tlac::COUNTS_PREFIX;
using tlac::error_text;
using tlac::Failure;
using tlac::InputStream;
using tlac::is_directory;
using tlac::PendingOutputs;
using tlac::read_file;
using tlac::say;
using tlac::split_lines;
using tlac::working_directory;
using tlac::platform::write_standard_error;

// Standard output, buffered by the caller: a failure to write it stops the run.
void write_standard_output(std::string_view text) {
    tlac::platform::StandardOutput out;
    if (const int error = out.write(text.data(), text.size()).error)
        throw Failure("standard output", error_text(error));
}

void close_standard_output() {
    if (const int error = tlac::platform::close_standard_output())
        throw Failure("standard output", error_text(error));
}

// Seconds since 1970, or SOURCE_DATE_EPOCH where it is set, for reproducible outputs.
std::int64_t report_time() {
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
        char* end;
        const long long value = std::strtoll(epoch, &end, 10);
        if (*epoch && !*end)
            return value;
    }
    return static_cast<std::int64_t>(std::time(nullptr));
}

constexpr int EXIT_USAGE = 1;
constexpr int EXIT_BAD_INPUT = 2;

// Source files read once, for --trace.
class Sources {
  public:
    std::string_view line(const std::string& path, std::uint32_t number) {
        auto [entry, added] = files_.try_emplace(path);
        if (added) {
            if (auto text = read_file(path)) {
                entry->second.text = std::move(*text);
                entry->second.lines = split_lines(entry->second.text);
            }
        }
        const auto& lines = entry->second.lines;
        return number >= 1 && number <= lines.size() ? lines[number - 1] : std::string_view();
    }

  private:
    struct File {
        std::string text;
        std::vector<std::string_view> lines;
    };
    // The views in `lines` point into `text` of the same entry. Map nodes do not move when others
    // are added, so the views stay valid.
    std::map<std::string, File> files_;
};

// Writes each step as FILE:LINE: text, through a large buffer.
class TraceWriter {
  public:
    // Keeps references to both arguments, so they must outlive the writer.
    TraceWriter(const Program& program, const std::string& working_directory)
        : program_(program), working_directory_(working_directory) {}
    ~TraceWriter() = default;
    void step(std::int64_t segment, std::uint64_t shown_address) {
        if (segment < 0) {
            // The longest text is 11 characters, "0x" with 16 digits, a line feed and the closing
            // null: 31 bytes.
            char text[48];
            std::snprintf(text, sizeof text, "??:?: step %#llx\n",
                          static_cast<unsigned long long>(shown_address));
            out_ += text;
        } else {
            out_ += text_of(static_cast<std::size_t>(segment));
        }
        // Written out in pieces of about 1 MiB. The destructor writes nothing, so the caller must
        // call flush() after the last step.
        if (out_.size() >= (1 << 20))
            flush();
    }
    void flush() {
        write_standard_output(out_);
        out_.clear();
    }

  private:
    // "FILE:LINE: text" and a line feed, made once per segment.
    const std::string& text_of(std::size_t segment) {
        // Sized once for all segments, so returned references stay valid.
        if (texts_.empty())
            texts_.resize(program_.segments.size());
        std::string& text = texts_[segment];
        // A finished text holds at least its line feed, so empty means not made yet.
        if (text.empty()) {
            const Segment& where = program_.segments[segment];
            text = shown(where.file) + ":" + std::to_string(where.line) + ": ";
            text += sources_.line(program_.files[where.file], where.line);
            text += '\n';
        }
        return text;
    }
    const std::string& shown(std::uint32_t file) {
        // Shortens all the paths on first use, in the order of program_.files, so that file
        // indexes fit both lists.
        if (shown_.size() != program_.files.size()) {
            for (const std::string& path : program_.files)
                shown_.push_back(shown_path(path, working_directory_));
        }
        return shown_[file];
    }
    const Program& program_;
    const std::string& working_directory_;
    std::vector<std::string> shown_;
    std::vector<std::string> texts_;
    Sources sources_;
    std::string out_;
};

// Whether the file starts with these bytes (false where it cannot be read: its reader says
// why).
bool starts_with(const std::string& path, std::string_view bytes) {
    if (path == "-")
        return false;
    try {
        InputStream in(path);
        std::string start(bytes.size(), '\0');
        std::size_t used = 0;
        while (used < start.size()) {
            const std::size_t got = in.read(start.data() + used, start.size() - used);
            if (got == 0)
                break;
            used += got;
        }
        return start.substr(0, used) == bytes;
    } catch (const Failure&) {
        return false;
    }
}

// The outputs of the command line, checked against its inputs and each other.
struct Planned {
    std::optional<std::size_t> lcov;
    std::optional<std::size_t> cobertura;
    bool summary_on_standard_output = true;
};

Planned plan_outputs(const Options& options, const std::vector<std::string>& inputs,
                     PendingOutputs& outputs) {
    outputs.add_input(options.program);
    for (const std::string& input : inputs)
        outputs.add_input(input);
    if (options.annotate_folder && *options.annotate_folder == "-")
        throw Failure("--annotate -", "a folder is needed, for one file per source");
    Planned planned;
    if (options.lcov_file)
        planned.lcov = outputs.plan("--lcov", *options.lcov_file);
    if (options.cobertura_file)
        planned.cobertura = outputs.plan("--cobertura", *options.cobertura_file);
    // An output on standard output takes it: the summary goes to standard error.
    planned.summary_on_standard_output = !outputs.on_standard_output();
    if (!planned.summary_on_standard_output && options.trace)
        throw Failure("--trace", "standard output already carries an output: nothing was written");
    if (planned.summary_on_standard_output)
        outputs.plan_summary();
    return planned;
}

// Data that hold nothing (an empty file, empty standard input) give no report unless one is
// asked for: an empty report would pass for a run that ran nothing.
void refuse_no_data(const Report& report) {
    std::string names;
    for (const DataSummary& file : report.files) {
        if (file.items != 0)
            return;
        names += (names.empty() ? "" : ", ") + file.name;
    }
    throw Failure(names.empty() ? std::string("data") : names,
                  "no data (no counts nor steps; --allow-empty gives an empty report)");
}

// The annotated copies, planned once every source is read (an output may not be a source).
// The sources that could not be read, with the reason.
std::vector<std::string> plan_annotated(const Options& options, const Coverage& coverage,
                                        PendingOutputs& outputs) {
    std::vector<std::string> unreadable;
    if (!options.annotate_folder)
        return unreadable;
    outputs.make_folder(*options.annotate_folder);
    const std::vector<std::string> names = annotate_names(coverage.files);
    std::vector<std::optional<std::string>> sources(coverage.files.size());
    for (std::size_t i = 0; i < coverage.files.size(); ++i) {
        std::optional<std::string> source = read_file(coverage.files[i].path);
        if (!source) {
            unreadable.push_back(coverage.files[i].path + ": " + error_text(errno));
            continue;
        }
        outputs.add_input(coverage.files[i].path);
        sources[i] = std::move(source);
    }
    for (std::size_t i = 0; i < coverage.files.size(); ++i) {
        if (!sources[i])
            continue;
        const std::size_t output =
            outputs.plan("--annotate", *options.annotate_folder + "/" + names[i]);
        outputs.set(output, annotate(coverage.files[i], *sources[i]));
    }
    return unreadable;
}

int run(int argc, char** argv) {
    std::string problem;
    const std::optional<Options> parsed = parse_options(argc, argv, problem);
    if (!parsed) {
        write_standard_error("tlac-report: " + problem + "\n" + USAGE +
                             "Try 'tlac-report --help' for more.\n");
        return EXIT_USAGE;
    }
    const Options& options = *parsed;
    if (options.help || options.version) {
        write_standard_output(options.help ? help_text()
                                           : std::string("tlac-report " TLAC_VERSION "\n"));
        close_standard_output();
        return 0;
    }

    // Every output is checked before anything is read or written: none is an input (and
    // would be overwritten), none is another output.
    const std::vector<std::string> inputs =
        options.data.empty() ? std::vector<std::string>{"-"} : options.data;
    PendingOutputs outputs;
    const Planned planned = plan_outputs(options, inputs, outputs);

    const std::string cwd = working_directory();
    // The program of the step traces: the first operand, or where that is a folder or a
    // counts file, the first ELF file after such ones.
    std::vector<std::string> operands{options.program};
    operands.insert(operands.end(), options.data.begin(), options.data.end());
    std::size_t first = 0;
    while (first < operands.size() &&
           (is_directory(operands[first]) || starts_with(operands[first], COUNTS_PREFIX)))
        ++first;
    std::optional<Program> program;
    if (first < operands.size() && (first == 0 || starts_with(operands[first], "\x7f"
                                                                               "ELF"))) {
        program = read_program(operands[first], cwd);
        for (const std::string& source : program->files)
            outputs.add_input(source); // an output never replaces a source
        operands.erase(operands.begin() + static_cast<std::ptrdiff_t>(first));
    }
    Inputs request;
    request.program = program ? &*program : nullptr;
    request.operands = std::move(operands);
    request.load_address = options.load_address;
    request.ignore_missing = options.ignore_missing;
    request.working_directory = cwd;
    // What the folders hold and the other modules' sources are inputs too.
    request.input = [&](const std::string& path) { outputs.add_input(path); };
    std::optional<TraceWriter> trace;
    if (options.trace && program)
        trace.emplace(*program, cwd);
    const StepSink trace_step = [&](std::int64_t segment, std::uint64_t shown) {
        trace->step(segment, shown);
    };
    Report report = read_report(request, trace ? &trace_step : nullptr);
    if (!options.allow_empty)
        refuse_no_data(report);
    if (options.trace) {
        if (trace)
            trace->flush(); // then an empty line, then the summary
        write_standard_output("\n");
    }
    const Coverage& coverage = report.coverage;

    const std::vector<std::string> unreadable = plan_annotated(options, coverage, outputs);
    if (planned.lcov)
        outputs.set(*planned.lcov, lcov(coverage, options.test_name));
    if (planned.cobertura)
        outputs.set(*planned.cobertura,
                    cobertura(coverage, report_time(), "tlac-report " TLAC_VERSION));
    // The summary before any output is in place: when it cannot be written, none is.
    outputs.write();
    for (const std::string& file : unreadable)
        say("tlac-report", file + ": no annotated copy written");
    const std::string text = summary(coverage, report.files, cwd);
    if (planned.summary_on_standard_output) {
        write_standard_output(text);
        close_standard_output();
        outputs.commit();
    } else {
        write_standard_error(text);
        outputs.commit();
        close_standard_output();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const Failure& failure) {
        say("tlac-report", failure);
    } catch (const std::bad_alloc&) {
        say("tlac-report", "out of memory");
    } catch (const std::exception& error) {
        say("tlac-report", error.what());
    }
    return EXIT_BAD_INPUT;
}
