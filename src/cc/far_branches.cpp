#include "far_branches.hpp"

#include "line_marker_syntax.hpp"
#include "paths.hpp"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace tlac_cc {
namespace {

constexpr std::string_view out_of_range = ": Error: branch out of range";
constexpr std::string_view near_far = "\t.set .Ltlac_far, 1;";
constexpr std::string_view far_far = "\t.set .Ltlac_far, 2;";

} // namespace

std::set<long> out_of_reach_lines(std::string_view messages, std::string_view name) {
    std::set<long> lines;
    for (std::string_view line : tlac::split_lines(messages)) {
        if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ':')
            continue;
        line.remove_prefix(name.size() + 1);
        size_t digits = 0;
        while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits])))
            ++digits;
        if (digits > 0 && line.substr(digits) == out_of_range)
            lines.insert(std::strtol(std::string(line.substr(0, digits)).c_str(), nullptr, 10));
    }
    return lines;
}

bool lengthen_branches(std::string& traced, const std::set<long>& lines) {
    // Each line's start and the number that the assembler gives it; a marker numbers the
    // line after it. A trace point shares its instruction's number: the instruction's line
    // is the last one of a number.
    std::vector<size_t> starts;
    std::vector<long> numbers;
    long next = 1;
    for (size_t at = 0; at < traced.size();) {
        size_t end = traced.find('\n', at);
        if (end == std::string::npos)
            end = traced.size();
        std::uint64_t marked = 0;
        std::string file;
        if (tlac::read_line_marker(std::string_view(traced).substr(at, end - at), marked, file)) {
            next = static_cast<long>(marked);
        } else {
            starts.push_back(at);
            numbers.push_back(next++);
        }
        at = end + 1;
    }
    std::vector<size_t> targets;
    for (size_t i = 0; i < numbers.size(); ++i)
        if (lines.count(numbers[i]) && (i + 1 == numbers.size() || numbers[i + 1] != numbers[i]))
            targets.push_back(starts[i]);
    bool changed = false;
    // From the end, so that the starts before stay right.
    for (auto it = targets.rbegin(); it != targets.rend(); ++it) {
        std::string_view rest = std::string_view(traced).substr(*it);
        if (rest.starts_with(far_far))
            continue;
        if (rest.starts_with(near_far))
            traced.replace(*it, near_far.size(), far_far);
        else
            traced.insert(*it, near_far);
        changed = true;
    }
    return changed;
}

} // namespace tlac_cc
