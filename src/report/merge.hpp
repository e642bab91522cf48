// Several modules' coverage in one: the counts of a source line that several programs or
// libraries hold (a static and a shared build of one file, a header's inline function in many
// programs) add up on that line, as gcov's counts of the same tests would.
#pragma once

#include "coverage.hpp"

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tlac::report {

class CoverageSum {
  public:
    void add(Coverage part);
    // The sum, files by path; a file left out of one module but traced in another is not
    // left out.
    Coverage finish();

  private:
    Coverage total_;
    std::unordered_map<std::string, std::size_t> file_at_;
    std::unordered_set<std::string> untraced_;
    std::unordered_set<std::size_t> merged_; // files that more than one module holds
};

} // namespace tlac::report
