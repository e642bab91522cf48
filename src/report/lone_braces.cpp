#include "lone_braces.hpp"

#include <algorithm>
#include <elf.h>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace tlac::report {

namespace {

std::uint32_t word32(const unsigned char* b) {
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// Whether the code [start, end) holds a nop instruction. x86-64's cannot be read forwards
// without a decoder, but gcc -O0 puts the nop of a `}` right before its epilogue (pop or leave,
// then ret, the saved %rbx taken back first where the function saved it), and the trace point
// ends in no 0x90; where the code ends in no such epilogue, nop or not is unknown: true.
bool holds_nop(const Program& program, std::uint64_t start, std::uint64_t end) {
    auto after = std::upper_bound(
        program.code.begin(), program.code.end(), start,
        [](std::uint64_t value, const Program::Code& code) { return value < code.start; });
    if (after == program.code.begin())
        return true;
    const Program::Code& code = *(after - 1);
    if (end > code.start + code.bytes.size() || end <= start)
        return true;
    const auto* bytes =
        reinterpret_cast<const unsigned char*>(code.bytes.data()) + (start - code.start);
    const std::size_t size = end - start;
    switch (program.machine) {
    case EM_X86_64: {
        if (size < 2 || bytes[size - 1] != 0xc3 ||
            (bytes[size - 2] != 0x5d && bytes[size - 2] != 0xc9))
            return true;
        std::size_t at = size - 2;
        static constexpr unsigned char restore_rbx[] = {0x48, 0x8b, 0x5d, 0xf8};
        if (at >= 4 && std::equal(restore_rbx, restore_rbx + 4, bytes + at - 4))
            at -= 4;
        return at > 0 && bytes[at - 1] == 0x90;
    }
    case EM_AARCH64:
        for (std::size_t at = 0; at + 4 <= size; at += 4)
            if (word32(bytes + at) == 0xd503201f)
                return true;
        return false;
    case EM_RISCV:
        for (std::size_t at = 0; at + 2 <= size;) {
            const bool wide = (bytes[at] & 3) == 3;
            if (!wide && bytes[at] == 0x01 && bytes[at + 1] == 0x00)
                return true; // c.nop
            if (wide && at + 4 <= size && word32(bytes + at) == 0x00000013)
                return true; // addi zero, zero, 0
            at += wide ? 4 : 2;
        }
        return false;
    case EM_ARM:
        // Thumb read forwards; an ARM-state nop found in any aligned word as well.
        for (std::size_t at = 0; at + 4 <= size; at += 4)
            if (word32(bytes + at) == 0xe320f000 || word32(bytes + at) == 0xe1a00000)
                return true;
        for (std::size_t at = 0; at + 2 <= size;) {
            const unsigned half = bytes[at] | bytes[at + 1] << 8;
            if (half == 0xbf00)
                return true;
            at += (half >> 11) >= 0x1d ? 4 : 2;
        }
        return false;
    default:
        return true;
    }
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\f\v");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\f\v") - first + 1);
}

// The source files' lines, read when first asked for.
class Sources {
  public:
    explicit Sources(const Program& program) : program_(program), files_(program.files.size()) {}
    std::string_view line(std::uint32_t file, std::uint32_t number) {
        if (file >= files_.size() || number == 0)
            return {};
        if (!files_[file]) {
            files_[file].emplace();
            std::ifstream in(program_.files[file], std::ios::binary);
            for (std::string text; std::getline(in, text);)
                files_[file]->push_back(std::move(text));
        }
        const std::vector<std::string>& lines = *files_[file];
        return number <= lines.size() ? trimmed(lines[number - 1]) : std::string_view{};
    }

  private:
    const Program& program_;
    std::vector<std::optional<std::vector<std::string>>> files_;
};

} // namespace

std::vector<std::pair<std::uint32_t, std::uint32_t>> lone_braces(const Program& program) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> lines;
    Sources sources(program);
    const std::vector<Segment>& segments = program.segments;
    for (const Declaration& declared : program.declarations) {
        if (!declared.unoptimised || !declared.c)
            continue;
        auto function = std::lower_bound(
            program.functions.begin(), program.functions.end(), declared.address,
            [](const Function& f, std::uint64_t address) { return f.address < address; });
        if (function == program.functions.end() || function->address != declared.address ||
            function->size == 0)
            continue;
        const std::uint64_t end = function->address + function->size;
        auto first = std::lower_bound(
            segments.begin(), segments.end(), function->address,
            [](const Segment& s, std::uint64_t address) { return s.start < address; });
        auto last = std::lower_bound(
            first, segments.end(), end,
            [](const Segment& s, std::uint64_t address) { return s.start < address; });
        if (first == last || first->start != function->address || first->file != declared.file)
            continue;
        // The rows of one line that follow each other (a trace point may start a row of its
        // own) are one; a line is alone where the function has no other row of it.
        const auto same = [](const Segment& a, const Segment& b) {
            return a.file == b.file && a.line == b.line;
        };
        const auto alone = [&](auto from, auto to) {
            return std::none_of(first, from, [&](const Segment& s) { return same(s, *from); }) &&
                   std::none_of(to, last, [&](const Segment& s) { return same(s, *from); });
        };
        auto opening_end = first;
        while (opening_end != last && same(*opening_end, *first) &&
               (opening_end == first || (opening_end - 1)->end == opening_end->start))
            ++opening_end;
        if (first->line != declared.line && alone(first, opening_end) &&
            sources.line(first->file, first->line) == "{")
            lines.emplace_back(first->file, first->line);
        if (opening_end == last)
            continue;
        auto closing = last - 1;
        while (closing != opening_end && same(*(closing - 1), *closing) &&
               (closing - 1)->end == closing->start)
            --closing;
        if (closing->file != declared.file || !alone(closing, last) ||
            sources.line(closing->file, closing->line) != "}")
            continue;
        if (!holds_nop(program, closing->start, std::min((last - 1)->end, end)))
            lines.emplace_back(closing->file, closing->line);
    }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
}

} // namespace tlac::report
