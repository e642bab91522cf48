// What stops a run of tlac-report: the support tier's one failure, printed as
// "tlac-report: WHAT: REASON" with status 2.
#pragma once

#include "diagnostics.hpp"

namespace tlac::report {

using tlac::Failure;

} // namespace tlac::report
