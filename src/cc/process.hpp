// Running other programs, finding them and this program's own place: the POSIX calls of
// tlac-cc in one file.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tlac_cc {

using Args = std::vector<std::string>;

// Where a child's standard streams go: a path each, or empty to share ours.
struct Streams {
    std::string in, out, err;
    bool append_out = false; // add to OUT instead of replacing it
};

// Runs argv[0] (searched on PATH when it has no slash) and waits for it. Returns its exit
// status, 128 + N for a signal N, or -1 with errno set when it could not be started.
int run(const Args& argv, const Streams& streams = {});

// Runs argv and returns its standard output when it exits with status 0; its standard error
// goes to /dev/null.
std::optional<std::string> capture(const Args& argv);

// Replaces this process with argv. Returns only when that fails (errno set).
void exec(const Args& argv);

// The path of NAME on PATH (NAME itself when it holds a slash), or empty when not found.
std::string find_program(const std::string& name);

// The real path of this executable, or empty.
std::string self_path();

bool is_file(const std::string& path);
bool is_directory(const std::string& path);
std::string directory_of(const std::string& path);
std::string base_name(const std::string& path);

// A fresh private folder for one run: $TMPDIR/PREFIX.XXXXXX. Empty on failure, errno set.
std::string make_temporary_directory(const std::string& prefix);
// Removes a folder made by make_temporary_directory and the files directly inside it.
void remove_temporary_directory(const std::string& path);

// Whole-file reads and writes; nullopt / false with errno set on failure.
std::optional<std::string> read_file(const std::string& path);
bool write_file(const std::string& path, const std::string& bytes);

// The names of the regular files in FOLDER, sorted; empty when it cannot be read.
std::vector<std::string> files_in(const std::string& folder);

// A new, empty file of our own in FOLDER (made with O_EXCL: never through a symlink planted
// there), named PREFIX.XXXXXX. Empty on failure, errno set.
std::string make_temporary_file(const std::string& folder, const std::string& prefix);

// Makes PATH and its parents as folders (mode 0700 for the new ones).
bool make_directories(const std::string& path);

std::string error_text(int error);

} // namespace tlac_cc
