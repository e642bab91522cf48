#include "lone_braces.hpp"

#include <algorithm>
#include <elf.h>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace tlac::report {

namespace {

std::uint32_t word32(const unsigned char* b) {
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// The length of the x86-64 instruction at `b` (of `size` bytes) if it is one that gcc -O0
// ends a function with: restoring registers and the stack, the stack protector's check, the
// return; else 0.
std::size_t epilogue_instruction(const unsigned char* b, std::size_t size) {
    const auto is = [&](std::initializer_list<int> bytes) {
        if (bytes.size() > size)
            return false;
        std::size_t at = 0;
        for (const int byte : bytes)
            if (byte >= 0 && b[at++] != byte)
                return false;
            else if (byte < 0)
                ++at; // any byte
        return true;
    };
    if (b[0] == 0xc3 || b[0] == 0xc9 || (b[0] >= 0x58 && b[0] <= 0x5f))
        return 1; // ret, leave, pop
    if (size >= 2 && b[0] == 0x41 && b[1] >= 0x58 && b[1] <= 0x5f)
        return 2; // pop %r8..%r15
    if (size >= 4 && (b[0] == 0x48 || b[0] == 0x4c) && b[1] == 0x8b && (b[2] & 0xc7) == 0x45)
        return 4; // mov disp8(%rbp), reg
    if (is({0x48, 0x8d, 0x65, -1}) || is({0x48, 0x83, 0xc4, -1}))
        return 4; // lea disp8(%rbp), %rsp; add $imm8, %rsp
    if (is({0x48, 0x81, 0xc4, -1, -1, -1, -1}))
        return 7; // add $imm32, %rsp
    if (size >= 9 && is({0x64, 0x48, 0x2b}) && (b[3] & 0xc7) == 0x04 &&
        is({-1, -1, -1, -1, 0x25, 0x28, 0x00, 0x00, 0x00}))
        return 9; // sub %fs:40, reg
    if (is({0x74, -1}))
        return 2; // je
    if (is({0xe8, -1, -1, -1, -1}))
        return 5; // call __stack_chk_fail
    return 0;
}

// Whether the code [start, end) holds a nop instruction. x86-64's cannot be read forwards
// without a decoder, but gcc -O0 puts the nop of a `}` right before its epilogue: there is one
// where a 0x90 comes right before a tail that reads as an epilogue ending in ret (a trace
// point's bytes before may read as one too, so every tail is tried). Where no tail reads as
// an epilogue, nop or not is unknown: true.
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
        bool epilogue = false;
        for (std::size_t from = 0; from < size; ++from) {
            std::size_t at = from;
            while (at < size) {
                const std::size_t length = epilogue_instruction(bytes + at, size - at);
                if (length == 0)
                    break;
                at += length;
            }
            if (at == size && bytes[size - 1] == 0xc3) {
                if (from > 0 && bytes[from - 1] == 0x90)
                    return true;
                epilogue = true;
            }
        }
        return !epilogue;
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
        for (std::size_t at = 0; at + 4 <= size; at += 4) {
            const std::uint32_t word = word32(bytes + at);
            if (word == 0xe320f000 || word == 0xe1a00000)
                return true;
            if (word == 0xe12fff1e) // bx lr in ARM state
                break;
        }
        // The literal pool after the return is data: the reading stops at bx lr, pop {.., pc}
        // or ldr pc, [sp], #4.
        for (std::size_t at = 0; at + 2 <= size;) {
            const unsigned half = bytes[at] | bytes[at + 1] << 8;
            if (half == 0xbf00)
                return true;
            if (half == 0x4770 || (half & 0xff00) == 0xbd00)
                return false;
            if (at + 4 <= size && half == 0xf85d && (bytes[at + 2] | bytes[at + 3] << 8) == 0xfb04)
                return false;
            at += (half >> 11) >= 0x1d ? 4 : 2;
        }
        return false;
    default:
        return true;
    }
}

// The length of the trace point of the x86-64 count or hit kit at `b`, or 0: the forms that
// the kits write at a block's start (the one-instruction forms, and the forms that save %rax).
std::size_t x86_trace_point(const unsigned char* b, std::size_t size) {
    static constexpr int any = -1;
    static constexpr std::initializer_list<int> forms[] = {
        {0x48, 0x83, 0x05, any, any, any, any, 0x01},       // addq $1, counter(%rip)
        {0xf0, 0x48, 0x83, 0x05, any, any, any, any, 0x01}, // lock addq
        {0x40, 0xc6, 0x05, any, any, any, any, 0x01},       // movb $1, cell(%rip)
        {0x48, 0x8d, 0x64, 0x24, 0x80, 0x50, 0x48, 0x8b, 0x05, any,  any,
         any,  any,  0x48, 0x8d, 0x40, 0x01, 0x48, 0x89, 0x05, any,  any,
         any,  any,  0x58, 0x48, 0x8d, 0xa4, 0x24, 0x80, 0x00, 0x00, 0x00},
        {0x48, 0x8d, 0x64, 0x24, 0x80, 0x50, 0x9f, 0x0f, 0x90, 0xc0, 0xf0, 0x48, 0xff, 0x05, any,
         any,  any,  any,  0x04, 0x7f, 0x9e, 0x58, 0x48, 0x8d, 0xa4, 0x24, 0x80, 0x00, 0x00, 0x00},
    };
    for (const std::initializer_list<int>& form : forms) {
        if (form.size() > size)
            continue;
        std::size_t at = 0;
        bool same = true;
        for (const int byte : form)
            same = same && (byte == any || b[at] == byte), ++at;
        if (same)
            return form.size();
    }
    return 0;
}

// Whether the code [start, end) is only a function's epilogue, perhaps after a trace point: no
// call, no nop, nothing of a statement. x86-64: a kit's trace point, then restores and ret,
// read forwards; AArch64 and RISC-V: read forwards, no call and no nop. False where unsure, and
// on ARM, where a constructor's `}` returns `this` with no nop and gcov counts it.
bool only_epilogue(const Program& program, std::uint64_t start, std::uint64_t end) {
    auto after = std::upper_bound(
        program.code.begin(), program.code.end(), start,
        [](std::uint64_t value, const Program::Code& code) { return value < code.start; });
    if (after == program.code.begin())
        return false;
    const Program::Code& code = *(after - 1);
    if (end > code.start + code.bytes.size() || end <= start)
        return false;
    const auto* bytes =
        reinterpret_cast<const unsigned char*>(code.bytes.data()) + (start - code.start);
    const std::size_t size = end - start;
    switch (program.machine) {
    case EM_X86_64: {
        std::size_t at = x86_trace_point(bytes, size);
        while (at < size) {
            const unsigned char op = bytes[at];
            // The stack protector's check (e8, 74, a %fs load) is a statement's for this.
            if (op == 0xe8 || op == 0x74 || op == 0x64)
                return false;
            const std::size_t length = epilogue_instruction(bytes + at, size - at);
            if (length == 0)
                return false;
            at += length;
        }
        return bytes[size - 1] == 0xc3;
    }
    case EM_AARCH64:
        for (std::size_t at = 0; at + 4 <= size; at += 4) {
            const std::uint32_t word = word32(bytes + at);
            if (word == 0xd503201f || (word & 0xfc000000) == 0x94000000 ||
                (word & 0xfffffc1f) == 0xd63f0000)
                return false; // nop, bl, blr
        }
        return size % 4 == 0;
    case EM_RISCV:
        for (std::size_t at = 0; at + 2 <= size;) {
            const bool wide = (bytes[at] & 3) == 3;
            if (wide) {
                if (at + 4 > size)
                    return false;
                const std::uint32_t word = word32(bytes + at);
                const std::uint32_t opcode = word & 0x7f, rd = word >> 7 & 0x1f;
                if (word == 0x00000013 || ((opcode == 0x6f || opcode == 0x67) && rd != 0))
                    return false; // nop, jal or jalr that links
                at += 4;
            } else {
                const unsigned half = bytes[at] | bytes[at + 1] << 8;
                if (half == 0x0001 || ((half & 0xf07f) == 0x9002 && (half & 0x0f80) != 0))
                    return false; // c.nop, c.jalr
                at += 2;
            }
        }
        return true;
    default:
        return false;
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
        if (!declared.unoptimised || (!declared.c && !declared.cxx))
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
        // The prologue's row is the line of the `{`, alone or after the last parameters.
        if (first->line != declared.line && alone(first, opening_end) &&
            sources.line(first->file, first->line).ends_with('{'))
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
        // A C++ `}` may hold the destructors of the function's objects, which gcov counts
        // there: it goes only where it holds the epilogue alone.
        const std::uint64_t closing_end = std::min((last - 1)->end, end);
        if (declared.c ? !holds_nop(program, closing->start, closing_end)
                       : only_epilogue(program, closing->start, closing_end))
            lines.emplace_back(closing->file, closing->line);
    }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
}

} // namespace tlac::report
