// Writes deterministic, realistic assembly source of a given size to standard output: the mix
// of a compiler's output, or with "dense" that of dense hand-written code, short instruction
// lines with few comments, whose output is well over 1.5 times the input.
// Usage: generate BYTES [crlf|dense]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Xorshift generator with a fixed seed, so each run draws the same sequence. The state must not
// become zero, since it would then stay zero. Adding, dropping or reordering a draw changes the
// output after it.
struct Random {
    std::uint64_t state = 0x9e3779b97f4a7c15u;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<std::uint32_t>(state >> 16);
    }
    // Gives 0 through n - 1; n must not be zero.
    std::uint32_t below(std::uint32_t n) { return next() % n; }
};

constexpr std::string_view MNEMONICS[] = {"mov",  "add", "sub",  "ldr",  "str", "cmp", "bne",
                                          "beq",  "bl",  "push", "pop",  "orr", "and", "lsl",
                                          "subs", "mul", "ldrb", "strb", "eor", "bx"};
// Repeats act as weights: a lone tab comes up in about three draws of seven.
constexpr std::string_view INDENTS[] = {"\t", "\t", "\t", "    ", "        ", "  ", " \t"};
constexpr std::string_view DIRECTIVES[] = {".word 0x1234",  ".align 2",
                                           ".byte 1, 2, 3", ".asciz \"hello, world\"",
                                           ".global main",  ".text"};

// Each draw has its own statement, which fixes the order of the draws. Registers run from r0 to
// r12, and about half the time an immediate from 0 to 255 follows: "r3, r7, #12".
void operands(Random& r, std::string& out) {
    out += 'r';
    out += std::to_string(r.below(13));
    out += ", r";
    out += std::to_string(r.below(13));
    if (r.below(2) != 0) {
        out += ", #";
        out += std::to_string(r.below(256));
    }
}

// One draw picks the kind against rising bounds, so the gap between two bounds is a kind's share:
// 18 to 24 makes a directive, about 7 lines in 100, and 33 to 99 an indented instruction, about
// 67. The line end is left to main().
void line(Random& r, std::string& out, std::uint64_t n) {
    const std::uint32_t kind = r.below(100);
    if (kind < 8) {
        out += "label_" + std::to_string(n) + ':';
    } else if (kind < 14) {
        out += "@ comment line about step " + std::to_string(n);
    } else if (kind < 18) {
        out += INDENTS[r.below(std::size(INDENTS))];
        out += "@ indented comment";
    } else if (kind < 25) {
        out += INDENTS[r.below(std::size(INDENTS))];
        out += DIRECTIVES[r.below(std::size(DIRECTIVES))];
    } else if (kind < 30) {
        // an empty line
    } else if (kind < 33) {
        out += "loop_" + std::to_string(n) + ":\t";
        out += MNEMONICS[r.below(std::size(MNEMONICS))];
        out += '\t';
        operands(r, out);
    } else {
        out += INDENTS[r.below(std::size(INDENTS))];
        out += MNEMONICS[r.below(std::size(MNEMONICS))];
        out += '\t';
        operands(r, out);
        if (r.below(4) == 0) {
            out += "\t\t@ trailing comment";
        }
    }
}

// Short lines: "\tadd\tr3, r7" and the like, now and then a local label or a comment.
void dense_line(Random& r, std::string& out, std::uint64_t n) {
    const std::uint32_t kind = r.below(100);
    if (kind < 5) {
        // Only the last digit is kept, so n = 27 gives "7:"; GNU as lets such numeric labels
        // repeat.
        out += std::to_string(n % 10) + ':';
    } else if (kind < 8) {
        out += "\t@ ";
        out += std::to_string(n);
    } else {
        out += '\t';
        out += MNEMONICS[r.below(std::size(MNEMONICS))];
        out += "\tr";
        out += std::to_string(r.below(13));
        if (r.below(3) != 0) {
            out += ", r";
            out += std::to_string(r.below(13));
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: generate BYTES [crlf|dense]\n", stderr);
        return 2;
    }
    const std::uint64_t size = std::strtoull(argv[1], nullptr, 10);
    const bool crlf = argc > 2 && std::strcmp(argv[2], "crlf") == 0;
    const bool dense = argc > 2 && std::strcmp(argv[2], "dense") == 0;
    Random r;
    std::string chunk;
    std::uint64_t written = 0;
    std::uint64_t n = 0;
    while (written < size) {
        chunk.clear();
        // Adds whole lines until the chunk holds at least 65536 bytes. n runs on across chunks,
        // which keeps the label numbers distinct.
        while (chunk.size() < (1u << 16)) {
            (dense ? dense_line : line)(r, chunk, n++);
            chunk += crlf ? "\r\n" : "\n";
        }
        // Trims the last chunk so that the byte count is exact: with 100 bytes left, 100 are
        // taken, even if that cuts a line in two.
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - written));
        std::fwrite(chunk.data(), 1, take, stdout);
        written += take;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
