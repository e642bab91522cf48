// Running other programs: one way to start a child and wait for it, with one policy for signals.
// POSIX only.
//
// While a child runs, SIGINT and SIGQUIT are ignored here, as system(3) does: the terminal sends
// them to the child too, and we wait to see how it ends. A child ended by signal N is reported
// as the status 128 + N, as a shell does; a program that ends as its child did passes the
// signal on with exit_like().
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tlac {

using Args = std::vector<std::string>;

// Where a child's standard streams go: a path each, or empty to share ours.
struct Streams {
    std::string in, out, err;
    bool append_out = false; // add to OUT instead of replacing it
    // A close-on-exec descriptor of ours that this child alone inherits, as the same number,
    // or -1: no other child sees it, and the child sees nothing else of what we opened.
    int handed_down = -1;
};

// How a child ended.
struct ChildEnd {
    int status = -1; // its exit status, 128 + N for a signal N, -1 when it could not be started
    int signal = 0;  // the signal that ended it, or 0 (an exit status of 130 is no signal)
};

// Runs argv[0] (searched on PATH when it has no slash) and waits for it; errno is set where it
// could not be started.
ChildEnd run_to_end(const Args& argv, const Streams& streams = {});
// The same, for its status alone.
int run(const Args& argv, const Streams& streams = {});

// Runs argv and gives its standard output when it exits with status 0; its standard error is
// thrown away.
std::optional<std::string> capture(const Args& argv);

// Replaces this process with argv. Returns only when that fails (errno set).
void exec(const Args& argv);

// Ends this process as the child ended: killed by the same signal. Returns the child's status
// where it exited, or where the signal does not end this process.
int exit_like(const ChildEnd& end);

// The path of NAME on PATH (NAME itself when it holds a slash), or empty when not found.
std::string find_program(const std::string& name);

// The real path of this executable, or empty.
std::string self_path();

} // namespace tlac
