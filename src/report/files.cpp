/*
 * Wraps the system calls that read a run's inputs and write its outputs, and turns most errors
 * into a Failure that names the file. Reads go through InputStream down to read_some, which
 * retries after a signal. Outputs go through PendingOutputs in a fixed order: add_input and plan
 * check for clashes, set hands over the content, write opens the outputs and fills the temporary
 * files, and commit writes the in-place ones before it renames the others. Until commit has
 * reached its end, the destructor takes back temporary files and the folders the run made.
 */
#include "files.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tlac::report {

std::string error_text(int error) {
    return std::strerror(error);
}

namespace {

int open_for_reading(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw Failure(path, error_text(errno));
    return fd;
}

// One read, which may return fewer bytes than asked, as a pipe does; 0 is the end of the input, so
// callers loop until they see it.
std::size_t read_some(int fd, char* data, std::size_t size, const std::string& name) {
    for (;;) {
        const ssize_t got = ::read(fd, data, size);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            throw Failure(name, error_text(errno));
    }
}

void write_all(int fd, std::string_view text, const std::string& name) {
    while (!text.empty()) {
        const ssize_t put = ::write(fd, text.data(), text.size());
        if (put < 0 && errno == EINTR)
            continue;
        // A write that returns 0 sets no errno and would make this loop spin, so it is reported as
        // a full disk.
        if (put <= 0)
            throw Failure(name, error_text(put < 0 ? errno : ENOSPC));
        text.remove_prefix(static_cast<std::size_t>(put));
    }
}

} // namespace

int open_descriptor(const std::string& path) {
    const int fd = open_for_reading(path);
    struct stat info;
    // Opening a folder read-only succeeds, so it must be refused here, before a library gets the
    // descriptor. Unlike InputStream, this gives "-" no special meaning.
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        throw Failure(path, error_text(EISDIR));
    }
    return fd;
}

void close_descriptor(int fd) {
    ::close(fd);
}

std::string read_file(const std::string& path) {
    InputStream in(path);
    return read_rest(in);
}

std::string read_rest(InputStream& in) {
    std::string content;
    std::size_t used = 0;
    for (;;) {
        // At least 64 KiB is free before each read, so a read of 0 can only mean the end, not a
        // full buffer. The size goes 0, 65536, 196608: growing by more than double keeps the
        // copying in proportion to the length.
        if (content.size() - used < 65536)
            content.resize(content.size() * 2 + 65536);
        const std::size_t got = in.read(content.data() + used, content.size() - used);
        if (got == 0)
            break;
        used += got;
    }
    // Cuts off the zero bytes that resize added past the data.
    content.resize(used);
    return content;
}

bool try_read_file(const std::string& path, std::string& content, std::string& reason) {
    try {
        // Assigned only once the whole file is read, so `content` keeps its old value on failure.
        content = read_file(path);
        return true;
    } catch (const Failure& failure) {
        reason = failure.reason;
        return false;
    }
}

InputStream::InputStream(const std::string& path)
    : fd_(path == "-" ? 0 : open_for_reading(path)), owned_(path != "-"),
      name_(path == "-" ? "standard input" : path) {
    struct stat info;
    if (::fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
        // The destructor does not run for a constructor that throws, so the descriptor is closed
        // here. Descriptor 0 is not owned and stays open.
        if (owned_)
            ::close(fd_);
        throw Failure(name_, error_text(EISDIR));
    }
}

InputStream::~InputStream() {
    if (owned_)
        ::close(fd_);
}

std::optional<std::uint64_t> InputStream::regular_size() const {
    struct stat info;
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

std::size_t InputStream::read(char* data, std::size_t size) {
    return read_some(fd_, data, size, name_);
}

PendingOutputs::~PendingOutputs() {
    if (committed_)
        return;
    // The order matters: rmdir removes only empty folders, so the temporary files must go first.
    // The folders then go last made first, so that a nested one goes before its parent.
    outputs_.clear(); // each output takes back its temporary file
    for (auto folder = made_folders_.rbegin(); folder != made_folders_.rend(); ++folder)
        ::rmdir(folder->c_str());
}

void PendingOutputs::add_input(const std::string& path) {
    struct stat info;
    const bool found = path == "-" ? ::fstat(0, &info) == 0 : ::stat(path.c_str(), &info) == 0;
    // Only a regular file can be overwritten by an output: a terminal or a pipe is shared.
    if (!found || !S_ISREG(info.st_mode))
        return;
    const Input input{path == "-" ? "standard input" : path, info.st_dev, info.st_ino};
    // The check is made here and again in plan(), so a clash is found whichever of the two is
    // called first.
    for (const Output& output : outputs_)
        refuse_if_input(output, input);
    inputs_.push_back(input);
}

void PendingOutputs::refuse_if_input(const Output& output, const Input& input) const {
    // Device and inode identify the file, so a link or another spelling of the input's path is
    // caught too. A target that does not exist yet cannot be an input.
    if (output.target.exists && S_ISREG(output.target.mode) &&
        output_is(output.target, input.device, input.inode))
        throw Failure(output.option.empty() ? output.path : output.option + " " + output.path,
                      "is the input " + input.name +
                          ", which it would overwrite: nothing was written");
}

std::size_t PendingOutputs::plan(const std::string& option, const std::string& path) {
    Output output{option, path, {}, {}, {}, false};
    if (const int error = locate_output(path, output.target))
        throw Failure(path, error_text(error));
    const std::string shown = option.empty() ? path : option + " " + path;
    for (const Input& input : inputs_)
        refuse_if_input(output, input);
    for (const Output& other : outputs_) {
        if (same_output(output.target, other.target)) {
            const std::string other_shown =
                other.option.empty() ? other.path : other.option + " " + other.path;
            throw Failure(shown, "is the same file as " + other_shown + ": nothing was written");
        }
    }
    // Added only after every check has passed, so a refused output leaves no entry. Entries are
    // never removed before the destructor, which keeps the returned index valid for set().
    outputs_.push_back(std::move(output));
    return outputs_.size() - 1;
}

void PendingOutputs::set(std::size_t output, std::string content) {
    outputs_[output].content = std::move(content);
}

bool PendingOutputs::on_standard_output() const {
    for (const Output& output : outputs_) {
        if (output.target.kind == OutputTarget::Kind::descriptor && output.target.descriptor == 1)
            return true;
    }
    return false;
}

void PendingOutputs::plan_summary() {
    // A terminal, a pipe or a device is shared harmlessly; a regular file is an output.
    struct stat info;
    if (::fstat(1, &info) != 0 || !S_ISREG(info.st_mode))
        return;
    // Checked as an output, and then left out of write() and commit(): the caller writes it.
    plan("", "-");
    // plan() has just added this entry at the back; the new path is what later messages show
    // instead of "-".
    outputs_.back().path = "standard output";
    outputs_.back().summary = true;
}

void PendingOutputs::make_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) {
        // Only a folder made by this call is recorded; one that was there already must survive a
        // failed run.
        made_folders_.push_back(path);
        return;
    }
    // Saved before stat(), which may overwrite errno. EEXIST is also what mkdir gives when the
    // name belongs to a file, and that case is reported as "not a directory".
    const int error = errno;
    struct stat info;
    if (error == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return;
    throw Failure(path, error_text(error == EEXIST ? ENOTDIR : error));
}

void PendingOutputs::open_one(Output& output) {
    if (const int error = output.file.open(output.target)) {
        // ENXIO is how a non-blocking open for writing fails on a FIFO that has no reader; its
        // system text speaks of a device, so a clearer reason is given.
        const bool fifo = error == ENXIO && output.target.kind == OutputTarget::Kind::in_place &&
                          S_ISFIFO(output.target.mode);
        throw Failure(output.path,
                      fifo ? std::string("no process reads this FIFO") : error_text(error));
    }
}

void PendingOutputs::write_one(Output& output) {
    if (const int error = output.file.write(output.content.data(), output.content.size()))
        throw Failure(output.path, error_text(error));
}

void PendingOutputs::write() {
    // Every output is opened (a FIFO then has its reader), and the ones renamed into place are
    // written whole.
    for (Output& output : outputs_) {
        if (output.summary)
            continue;
        open_one(output);
        // Outputs written in place are only opened here: nothing reaches them until every
        // temporary file is written.
        if (output.target.kind == OutputTarget::Kind::replace)
            write_one(output);
    }
}

void PendingOutputs::commit() {
    // What cannot be taken back goes last: a FIFO's reader or a terminal has seen it.
    for (Output& output : outputs_) {
        if (!output.summary && output.target.kind != OutputTarget::Kind::replace)
            write_one(output);
    }
    // Renaming starts only after every in-place write has succeeded, so a failure there leaves the
    // final names untouched.
    for (Output& output : outputs_) {
        if (output.summary)
            continue;
        if (const int error = output.file.commit())
            throw Failure(output.path, error_text(error));
    }
    // Set last: an exception above leaves it false, and the destructor then cleans up.
    committed_ = true;
}

void write_standard_output(std::string_view text) {
    write_all(1, text, "standard output");
}

void close_standard_output() {
    // Some file systems report a failed write only at close, so the result is checked.
    if (::close(1) != 0)
        throw Failure("standard output", error_text(errno));
}

void write_standard_error(std::string_view text) {
    while (!text.empty()) {
        const ssize_t put = ::write(2, text.data(), text.size());
        if (put < 0 && errno == EINTR)
            continue;
        // Gives up silently, as there is nowhere left to report the error.
        if (put <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(put));
    }
}

std::string working_directory() {
    std::string path(4096, '\0');
    while (::getcwd(path.data(), path.size()) == nullptr) {
        // ERANGE means that the buffer is too small, so it is doubled and tried again; any other
        // error falls back to the relative ".".
        if (errno != ERANGE)
            return ".";
        path.resize(path.size() * 2);
    }
    path.resize(std::strlen(path.c_str()));
    return path;
}

std::int64_t report_time() {
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
        char* end;
        const long long value = std::strtoll(epoch, &end, 10);
        // The value counts only if it is a whole number to its last character: "86400" is used,
        // while "86400x" or an empty value falls through to the clock.
        if (*epoch && !*end)
            return value;
    }
    return static_cast<std::int64_t>(std::time(nullptr));
}

} // namespace tlac::report
