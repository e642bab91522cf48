// One way for every program to write an output file and to remove one after a failure, so that
// no output ever replaces what it does not own: a device (as root, the machine's /dev/null), a
// FIFO, or the file behind a symlink. POSIX only.
//
// A regular file, or a name that does not exist yet, is written whole under a temporary name in
// its own folder and renamed into place: a reader never sees half of it, and a failed run leaves
// the old file as it was. A symlink is followed, and its target written that way. Anything else
// (a FIFO, a character device, a socket, one of our own descriptors such as /dev/stdout) is
// opened and written in place, never replaced.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace tlac {

struct OutputTarget {
    enum class Kind {
        replace,    // a regular file or a new name: a temporary renamed over `path`
        in_place,   // a FIFO, a device, a socket: `path` opened for writing
        descriptor, // "-" or a name of one of our own descriptors (/dev/stdout): `descriptor`
    };
    Kind kind = Kind::replace;
    std::string path;    // replace: the final name, symlinks followed; in_place: as given
    int descriptor = -1; // Kind::descriptor only
    bool exists = false; // `device` and `inode` say which file it is
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0; // of the existing file
    uid_t owner = 0;
    gid_t group = 0;
    std::string identity; // a new name: its folder's real path and the name, to compare
};

// Where writing PATH goes, without changing anything; "-" is standard output. Zero, or an
// errno value (EISDIR for a folder, ELOOP for a loop of symlinks).
int locate_output(const std::string& path, OutputTarget& target);

// Whether two outputs are one file: the same device and inode, or the same new name.
bool same_output(const OutputTarget& a, const OutputTarget& b);
// Whether an output is the file that an input was found to be (fstat or stat of the input).
bool output_is(const OutputTarget& output, dev_t device, ino_t inode);

// An output being written. Whatever is not committed is taken back by the destructor: the
// temporary file removed, the file that it would have replaced left as it was.
class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;

    // Opens TARGET: a fresh temporary beside it (made with O_EXCL; the mode and owner of the
    // file it replaces, or those that the umask gives a new file), or the file itself in place.
    // A FIFO is opened without blocking, and waited on for a reader for a short while only. A
    // file that we may not write (access W_OK) is not replaced. Zero, or an errno value
    // (ENXIO: no process reads the FIFO).
    int open(const OutputTarget& target);
    // Zero, or an errno value.
    int write(const char* data, std::size_t size);
    // Closes the file and renames the temporary into place. Zero, or an errno value.
    int commit();
    // Removes the temporary (a file written in place keeps what it was given).
    void discard();

    const OutputTarget& target() const { return target_; }

  private:
    OutputTarget target_;
    int fd_ = -1;
    bool owned_ = false;    // fd_ is ours to close
    std::string temporary_; // the temporary's name while there is one
};

// Removes PATH after a failure, as gcc does: only when it is a regular file (not a symlink,
// a device or a FIFO). Whether it removed it.
bool remove_if_regular(const std::string& path);

} // namespace tlac
