#include "output_set.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace tlac {

PendingOutputs::~PendingOutputs() {
    if (committed_)
        return;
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
    for (const Output& output : outputs_)
        refuse_if_input(output, input);
    inputs_.push_back(input);
}

void PendingOutputs::refuse_if_input(const Output& output, const Input& input) const {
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
    outputs_.back().path = "standard output";
    outputs_.back().summary = true;
}

void PendingOutputs::make_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) {
        made_folders_.push_back(path);
        return;
    }
    const int error = errno;
    struct stat info;
    if (error == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return;
    throw Failure(path, error_text(error == EEXIST ? ENOTDIR : error));
}

void PendingOutputs::open_one(Output& output) {
    if (const int error = output.file.open(output.target)) {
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
    for (Output& output : outputs_) {
        if (output.summary)
            continue;
        if (const int error = output.file.commit())
            throw Failure(output.path, error_text(error));
    }
    committed_ = true;
}

} // namespace tlac
