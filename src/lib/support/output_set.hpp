// The outputs of one run, put in place together or not at all. POSIX only.
#pragma once

#include "diagnostics.hpp"
#include "output_file.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace tlac {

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

} // namespace tlac
