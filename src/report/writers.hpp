// The writers: each reads only the coverage model and returns the text of its output.
#pragma once

#include "coverage.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tlac::report {

// gcov's text format: "%9s:%5d:%s" for every line of the source.
std::string annotate(const FileCoverage& file, std::string_view source);
// The name of FILE's annotated copy: the source's base name and ".gcov", or, where two
// sources share a base name, the whole path with '/' as '#' (as gcov -p).
std::vector<std::string> annotate_names(const std::vector<FileCoverage>& files);

std::string lcov(const Coverage& coverage, std::string_view test_name);

std::string cobertura(const Coverage& coverage, std::int64_t time, std::string_view version);

// A path as the summary and the trace show it: relative to the working directory where it
// lies under it.
std::string shown_path(const std::string& path, const std::string& working_directory);

std::string summary(const Coverage& coverage, const std::vector<DataSummary>& data,
                    const std::string& working_directory);

} // namespace tlac::report
