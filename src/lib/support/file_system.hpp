// Files and folders by name: whole-file reads and writes, temporary files and folders, listings.
// Failures are errno values, set in errno by the functions that return something else. POSIX
// only. An output that must never replace what it does not own goes through output_file.hpp.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tlac {

bool is_file(const std::string& path);
bool is_directory(const std::string& path);
// PATH is a file that we may run.
bool is_executable(const std::string& path);
// PATH is a folder (not a symlink to one) of ours alone: we own it, and nobody else may write
// into it.
bool is_private_folder(const std::string& path);
// Which build of a file it is, to tell it changed: "SIZE:MTIME", or empty where it is not there.
std::string file_stamp(const std::string& path);
// The number of the user who runs us.
unsigned user_id();

// The whole file; nullopt with errno set on failure.
std::optional<std::string> read_file(const std::string& path);
// Creates or truncates PATH (mode 0600 when new) and writes BYTES; false with errno set.
bool write_file(const std::string& path, const std::string& bytes);
// Writes BYTES under a fresh name of our own beside PATH (made with O_EXCL, never through a
// planted symlink) and renames it over PATH, so that a reader in parallel never sees half of it.
// False with errno set, and nothing left behind.
bool replace_file(const std::string& path, const std::string& bytes);

// The names of the regular files in FOLDER, sorted; empty when it cannot be read.
std::vector<std::string> files_in(const std::string& folder);

// Makes PATH and its parents as folders (mode 0700 for the new ones); false with errno set.
bool make_directories(const std::string& path);

// A fresh private folder for one run: $TMPDIR/PREFIX.XXXXXX. Empty on failure, errno set.
std::string make_temporary_directory(const std::string& prefix);
// Removes a folder made by make_temporary_directory and the files directly inside it.
void remove_temporary_directory(const std::string& path);
// A new, empty file of our own in FOLDER (O_EXCL), named PREFIX.XXXXXX. Empty on failure,
// errno set.
std::string make_temporary_file(const std::string& folder, const std::string& prefix);

// The working directory, or "." when it cannot be named.
std::string working_directory();

} // namespace tlac
