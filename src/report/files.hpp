// Every system call of tlac-report: reading inputs, writing outputs through temporary files
// that are renamed only once every output is whole, and standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tlac::report {

// What stops a run: printed as "tlac-report: WHAT: REASON", status 2.
struct Failure : std::runtime_error {
    Failure(std::string what_failed, std::string why)
        : std::runtime_error(what_failed + ": " + why), subject(std::move(what_failed)),
          reason(std::move(why)) {}
    std::string subject; // the file or thing that failed
    std::string reason;
};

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

// Outputs written beside their final names and renamed together by commit(); whatever is not
// committed is removed, so that a failed run leaves no file behind.
class PendingOutputs {
  public:
    PendingOutputs() = default;
    ~PendingOutputs();
    PendingOutputs(const PendingOutputs&) = delete;
    PendingOutputs& operator=(const PendingOutputs&) = delete;
    // Creates the folder if it is missing (removed again if the run fails). Throws Failure.
    void make_folder(const std::string& path);
    // Writes `content` to a temporary file in the folder of `path`. Throws Failure.
    void add(const std::string& path, std::string_view content);
    // Renames every temporary file to its final name. Throws Failure.
    void commit();

  private:
    struct Pending {
        std::string path;
        std::string temporary;
    };
    std::vector<Pending> pending_;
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
