// Every system call of tlac-report: reading inputs, writing outputs through temporary files
// that are renamed only once every output is whole, and standard output.
#pragma once

#include "failure.hpp"
#include "output_file.hpp"
#include <cstddef>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tlac::report {

std::string error_text(int error);

// The whole file; "-" is standard input. Throws Failure.
std::string read_file(const std::string& path);
// Like read_file, but the reason on failure instead of a throw.
bool try_read_file(const std::string& path, std::string& content, std::string& reason);

// A descriptor open for reading, for a library that reads the file itself (not a folder).
int open_descriptor(const std::string& path);
void close_descriptor(int fd);

class InputStream;
// What is left of a stream, to its end. Throws Failure.
std::string read_rest(InputStream& in);

// A file read as a stream, in the caller's buffer: "-" is standard input.
class InputStream {
  public:
    explicit InputStream(const std::string& path); // throws Failure
    ~InputStream();
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;
    // Up to `size` bytes; 0 at the end. Throws Failure.
    std::size_t read(char* data, std::size_t size);
    const std::string& name() const { return name_; }
    // The length of a regular file; none for a pipe, a terminal or a device.
    std::optional<std::uint64_t> regular_size() const;

  private:
    int fd_;
    bool owned_;
    std::string name_;
};

// The outputs of a run, held until every one of them is whole: each is checked when planned
// (never an input, never another output), written under a temporary name beside its final one
// by write(), and renamed into place by commit(); a FIFO, a device or standard output is written
// in place, last. Whatever is not committed is taken back, so that a failed run leaves no file.
class PendingOutputs {
  public:
    PendingOutputs() = default;
    ~PendingOutputs();
    PendingOutputs(const PendingOutputs&) = delete;
    PendingOutputs& operator=(const PendingOutputs&) = delete;
    // A file that the run reads ("-" is standard input): no output may be it (throws Failure
    // when one planned is). A name that does not exist is left to its reader to report.
    void add_input(const std::string& path);
    // Plans the output PATH, given by OPTION (such as "--lcov"). Throws Failure when it cannot
    // be written, is an input or is another output. Its index, for set().
    std::size_t plan(const std::string& option, const std::string& path);
    void set(std::size_t output, std::string content);
    // Some output goes where standard output does ("-", /dev/stdout).
    bool on_standard_output() const;
    // The summary on standard output: where that is a regular file, it is checked as an output.
    void plan_summary();
    // Creates the folder if it is missing (removed again if the run fails). Throws Failure.
    void make_folder(const std::string& path);
    // Opens every output, and writes each that is renamed into place to its temporary file.
    // Throws Failure.
    void write();
    // Writes the outputs written in place, then renames every temporary file to its final
    // name. Throws Failure.
    void commit();

  private:
    struct Input {
        std::string name;
        dev_t device;
        ino_t inode;
    };
    struct Output {
        std::string option;
        std::string path;
        OutputTarget target;
        std::string content;
        OutputFile file;
        bool summary; // standard output, written by the caller
    };
    void refuse_if_input(const Output& output, const Input& input) const;
    void open_one(Output& output);
    void write_one(Output& output);
    std::vector<Input> inputs_;
    std::vector<Output> outputs_;
    std::vector<std::string> made_folders_;
    bool committed_ = false;
};

// Standard output, buffered by the caller; throws Failure when it cannot be written.
void write_standard_output(std::string_view text);
void close_standard_output();
void write_standard_error(std::string_view text);

// The working directory, for making source paths absolute.
std::string working_directory();
// Seconds since 1970, or SOURCE_DATE_EPOCH where it is set, for reproducible outputs.
std::int64_t report_time();

} // namespace tlac::report
