// Running other programs: one way to start a child and wait for it, with one policy for signals.
// POSIX only.
//
// While a child runs, SIGINT and SIGQUIT are ignored here, as system(3) does: the terminal sends
// them to the child too, and we wait to see how it ends. A child ended by signal N is reported
// as the status 128 + N, as a shell does; a program that ends with its child's status passes the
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
};

// Runs argv[0] (searched on PATH when it has no slash) and waits for it. Its exit status,
// 128 + N for a signal N, or -1 with errno set when it could not be started.
int run(const Args& argv, const Streams& streams = {});

// Runs argv and gives its standard output when it exits with status 0; its standard error is
// thrown away.
std::optional<std::string> capture(const Args& argv);

// Replaces this process with argv. Returns only when that fails (errno set).
void exec(const Args& argv);

// Ends this process as a child ended with STATUS (from run()): killed by the same signal for
// 128 + N, or that exit status. Returns STATUS when the signal does not end the process.
int exit_like(int status);

// The path of NAME on PATH (NAME itself when it holds a slash), or empty when not found.
std::string find_program(const std::string& name);

// The real path of this executable, or empty.
std::string self_path();

} // namespace tlac
