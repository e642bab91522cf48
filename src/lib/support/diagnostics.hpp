// How every program of the project reports what stopped it: one line on standard error,
// "PROGRAM: SUBJECT: REASON", where SUBJECT is the file or the thing that failed.
#pragma once

#include "platform.hpp"

#include <stdexcept>
#include <string>
#include <string_view>

namespace tlac {

// The system's text for an errno value, as a string to build a message with. The filter, which
// must report even when memory ran out, uses platform::error_text itself.
inline std::string error_text(int error) {
    return std::string(platform::error_text(error));
}

// What stops a run, thrown up to the program's main, which says it with say() and ends.
struct Failure : std::runtime_error {
    Failure(std::string what_failed, std::string why)
        : std::runtime_error(what_failed + ": " + why), subject(std::move(what_failed)),
          reason(std::move(why)) {}
    std::string subject; // the file or thing that failed
    std::string reason;
};

// Writes "PROGRAM: TEXT" and a newline to standard error, at once (one write where the system
// allows, so that lines of parallel runs do not mix). Best effort: there is nowhere else to say
// that standard error failed.
void say(std::string_view program, std::string_view text);
// The same for a failure: "PROGRAM: SUBJECT: REASON".
void say(std::string_view program, const Failure& failure);

} // namespace tlac
