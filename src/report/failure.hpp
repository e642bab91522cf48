// What stops a run of tlac-report, in portable C++ alone (the counts reader, which the test
// tool counts_text shares on every build, throws it too).
#pragma once

#include <stdexcept>
#include <string>

namespace tlac::report {

// What stops a run: printed as "tlac-report: WHAT: REASON", status 2.
struct Failure : std::runtime_error {
    Failure(std::string what_failed, std::string why)
        : std::runtime_error(what_failed + ": " + why), subject(std::move(what_failed)),
          reason(std::move(why)) {}
    std::string subject; // the file or thing that failed
    std::string reason;
};

} // namespace tlac::report
