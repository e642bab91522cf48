#include "register_liveness.hpp"

#include <algorithm>
#include <bit>
#include <cctype>
#include <initializer_list>
#include <string>

namespace tlac {

namespace {

using Mask = std::uint32_t;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}
bool in_token(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool one_of(std::string_view word, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}
bool starts_with_one_of(std::string_view word, std::initializer_list<std::string_view> starts) {
    return std::any_of(starts.begin(), starts.end(),
                       [&](std::string_view s) { return word.substr(0, s.size()) == s; });
}

// The text up to a comment: CHAR, and // on AArch64 (whose comment character is /). A string
// or a block comment stops the analysis of the line (see `what_line`).
std::string_view code_of(std::string_view line, char comment_char) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == comment_char ||
            (line[i] == '/' && i + 1 < line.size() && line[i + 1] == '/'))
            return line.substr(0, i);
    }
    return line;
}

// A register number 0-31 from its name in lower case, or -1. Names that no allocator hands out
// (sp, the zero register) are not registers here: a trace point never takes them.
int aarch64_register(std::string_view name) {
    if (name == "lr")
        return 30;
    if (name == "fp")
        return 29;
    if (name == "ip0")
        return 16;
    if (name == "ip1")
        return 17;
    if (name.size() < 2 || name.size() > 3 || (name[0] != 'x' && name[0] != 'w'))
        return -1;
    int n = 0;
    for (const char c : name.substr(1)) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return -1;
        n = n * 10 + (c - '0');
    }
    return (name.size() == 3 && name[1] == '0') || n > 30 ? -1 : n;
}

int riscv_register(std::string_view name) {
    static constexpr std::string_view abi[32] = {
        "zero", "ra", "sp", "gp", "tp",  "t0",  "t1", "t2", "s0", "s1", "a0",
        "a1",   "a2", "a3", "a4", "a5",  "a6",  "a7", "s2", "s3", "s4", "s5",
        "s6",   "s7", "s8", "s9", "s10", "s11", "t3", "t4", "t5", "t6"};
    for (int i = 0; i < 32; ++i)
        if (name == abi[i])
            return i;
    if (name == "fp")
        return 8;
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'x' &&
        (name.size() == 2 || name[1] != '0')) {
        int n = 0;
        for (const char c : name.substr(1)) {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return -1;
            n = n * 10 + (c - '0');
        }
        return n < 32 ? n : -1;
    }
    return -1;
}

// Registers a trace point may take. AArch64: not x18 (the platform register), x29 and x30,
// which unwinders and profilers read at any instruction. RISC-V: not zero, ra, sp, gp, tp, s0.
Mask allowed(RegisterArch arch) {
    if (arch == RegisterArch::aarch64)
        return ((1u << 18) - 1) | (((1u << 29) - 1) & ~((1u << 19) - 1));
    return (7u << 5) | (1u << 9) | (0xffu << 10) | (0x3ffu << 18) | (0xfu << 28);
}

enum class Kind {
    stop,  // a control transfer, a call, a system call, or what reads registers unseen
    reads, // reads the registers it names, writes none of them for sure
    def1,  // writes its first operand, reads the others
    def2,  // writes its first two operands, reads the others
};

Kind aarch64_kind(std::string_view m) {
    // Branches (b, b.cond, bl, blr, br, braa...) and their conditional names; bic, bfi and the
    // other b... instructions that are not branches read what they name.
    if (m.front() == 'b' &&
        !(one_of(m, {"bic", "bics", "bsl", "bit", "bif", "bcax"}) || m.substr(0, 2) == "bf"))
        return Kind::stop;
    if (one_of(m, {"cbz", "cbnz", "tbz", "tbnz", "svc", "hvc", "smc", "brk", "hlt", "hint", "udf",
                   "drps", "tstart", "tcommit", "tcancel"}) ||
        starts_with_one_of(m, {"ret", "eret", "pac", "aut", "xpac", "st64b", "dcps"}))
        return Kind::stop;
    if (one_of(m, {"ldp", "ldnp", "ldpsw", "ldxp", "ldaxp"}))
        return Kind::def2;
    if (one_of(m, {"add",    "adds",   "sub",    "subs",   "adc",   "adcs",   "sbc",    "sbcs",
                   "neg",    "negs",   "ngc",    "ngcs",   "and",   "ands",   "orr",    "orn",
                   "eor",    "eon",    "mvn",    "lsl",    "lsr",   "asr",    "ror",    "lslv",
                   "lsrv",   "asrv",   "rorv",   "mov",    "movz",  "movn",   "mul",    "madd",
                   "msub",   "mneg",   "smull",  "umull",  "smulh", "umulh",  "smaddl", "umaddl",
                   "smsubl", "umsubl", "smnegl", "umnegl", "sdiv",  "udiv",   "csel",   "csinc",
                   "csinv",  "csneg",  "cset",   "csetm",  "cinc",  "cinv",   "cneg",   "adr",
                   "adrp",   "sxtb",   "sxth",   "sxtw",   "uxtb",  "uxth",   "ubfx",   "sbfx",
                   "ubfiz",  "sbfiz",  "ubfm",   "sbfm",   "extr",  "clz",    "cls",    "rbit",
                   "rev",    "rev16",  "rev32",  "mrs",    "fmov",  "umov",   "smov",   "ldr",
                   "ldrb",   "ldrh",   "ldrsb",  "ldrsh",  "ldrsw", "ldur",   "ldurb",  "ldurh",
                   "ldursb", "ldursh", "ldursw", "ldar",   "ldarb", "ldarh",  "ldapr",  "ldaprb",
                   "ldaprh", "ldxr",   "ldxrb",  "ldxrh",  "ldaxr", "ldaxrb", "ldaxrh"}) ||
        starts_with_one_of(m, {"fcvtz", "fcvta", "fcvtm", "fcvtn", "fcvtp"}))
        return Kind::def1;
    return Kind::reads;
}

Kind riscv_kind(std::string_view m) {
    if (m.front() == 'b' || m.front() == 'j' ||
        one_of(m, {"call", "tail", "ret", "ecall", "ebreak", "scall", "sbreak", "mret", "sret",
                   "uret", "wfi", "unimp"}) ||
        starts_with_one_of(m, {"c.", "cm.", "th.", "cv.", "qc."}))
        return Kind::stop;
    if (one_of(m, {"lui",      "auipc",  "addi",   "slti",   "sltiu",   "xori",      "ori",
                   "andi",     "slli",   "srli",   "srai",   "add",     "sub",       "sll",
                   "slt",      "sltu",   "xor",    "srl",    "sra",     "or",        "and",
                   "addiw",    "slliw",  "srliw",  "sraiw",  "addw",    "subw",      "sllw",
                   "srlw",     "sraw",   "mul",    "mulh",   "mulhsu",  "mulhu",     "mulw",
                   "div",      "divu",   "divw",   "divuw",  "rem",     "remu",      "remw",
                   "remuw",    "lb",     "lh",     "lw",     "ld",      "lbu",       "lhu",
                   "lwu",      "mv",     "li",     "la",     "lla",     "not",       "neg",
                   "negw",     "sext.w", "sext.b", "sext.h", "zext.b",  "zext.h",    "zext.w",
                   "seqz",     "snez",   "sltz",   "sgtz",   "csrr",    "csrrw",     "csrrs",
                   "csrrc",    "csrrwi", "csrrsi", "csrrci", "rdtime",  "rdcycle",   "rdinstret",
                   "sh1add",   "sh2add", "sh3add", "andn",   "orn",     "xnor",      "clz",
                   "ctz",      "cpop",   "clzw",   "ctzw",   "cpopw",   "min",       "max",
                   "minu",     "maxu",   "rol",    "ror",    "rori",    "rolw",      "rorw",
                   "roriw",    "rev8",   "orc.b",  "add.uw", "slli.uw", "sh1add.uw", "sh2add.uw",
                   "sh3add.uw"}) ||
        starts_with_one_of(m, {"amo", "lr.", "sc.", "fmv.x.", "fcvt.w.", "fcvt.l.", "fcvt.wu.",
                               "fcvt.lu.", "feq.", "flt.", "fle.", "fclass."}))
        return Kind::def1;
    return Kind::reads;
}

// What one line is to the analysis.
struct LineUse {
    enum { transparent, stop, instruction, opaque } what = transparent;
    Mask reads = 0;
    Mask writes = 0;
};

template <typename Sink> void tokens_in(std::string_view text, Sink&& sink) {
    for (std::size_t i = 0; i < text.size();) {
        if (!in_token(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && in_token(text[end]))
            ++end;
        sink(text.substr(i, end - i));
        i = end;
    }
}

std::string lower(std::string_view word) {
    std::string out(word);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

LineUse what_line(std::string_view line, char comment_char, RegisterArch arch) {
    LineUse use;
    if (line.find('"') != std::string_view::npos || line.find("/*") != std::string_view::npos) {
        use.what = LineUse::stop;
        return use;
    }
    line = trim(code_of(line, comment_char));
    // Labels first.
    for (;;) {
        std::size_t end = 0;
        while (end < line.size() && in_token(line[end]))
            ++end;
        if (end == 0 || end >= line.size() || line[end] != ':')
            break;
        line = trim(line.substr(end + 1));
    }
    if (line.empty())
        return use;
    if (line.find(';') != std::string_view::npos) {
        use.what = LineUse::stop; // several statements
        return use;
    }
    std::size_t word_end = 0;
    while (word_end < line.size() && !is_blank(line[word_end]))
        ++word_end;
    const std::string word = lower(line.substr(0, word_end));
    const std::string_view operands = trim(line.substr(word_end));
    bool req = false;
    tokens_in(operands, [&](std::string_view t) { req = req || t == ".req" || t == ".unreq"; });
    if (req || word == ".req" || word == ".unreq") {
        use.what = LineUse::opaque; // a register alias: names the text alone cannot tell
        return use;
    }
    if (word.front() == '.') {
        if (one_of(word, {".macro",  ".include", ".irp",   ".irpc",   ".rept", ".altmacro",
                          ".purgem", ".if",      ".ifdef", ".ifndef", ".ifc",  ".ifnc",
                          ".ifeq",   ".ifne",    ".ifb",   ".ifnb",   ".else", ".elseif",
                          ".endif",  ".endm",    ".endr",  ".exitm"}))
            use.what = LineUse::opaque;
        else if (!(one_of(word, {".loc", ".file", ".p2align", ".align", ".balign", ".type", ".size",
                                 ".globl", ".global", ".hidden", ".local", ".weak", ".protected",
                                 ".internal", ".option", ".arch", ".cpu", ".variant_pcs"}) ||
                   word.substr(0, 5) == ".cfi_"))
            use.what = LineUse::stop;
        return use;
    }
    const Kind kind = arch == RegisterArch::aarch64 ? aarch64_kind(word) : riscv_kind(word);
    if (kind == Kind::stop) {
        use.what = LineUse::stop;
        return use;
    }
    use.what = LineUse::instruction;
    const auto number = [&](std::string_view token) {
        const std::string name = lower(token);
        return arch == RegisterArch::aarch64 ? aarch64_register(name) : riscv_register(name);
    };
    // The operands at the top level (not inside [ ] or { }), one by one.
    const std::size_t defs = kind == Kind::def1 ? 1 : kind == Kind::def2 ? 2 : 0;
    std::size_t index = 0;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= operands.size(); ++i) {
        const char c = i < operands.size() ? operands[i] : ',';
        if (c == '[' || c == '{' || c == '(')
            ++depth;
        else if (c == ']' || c == '}' || c == ')')
            --depth;
        if (c != ',' || depth > 0)
            continue;
        const std::string_view operand = trim(operands.substr(start, i - start));
        start = i + 1;
        const int whole = number(operand);
        if (index < defs && whole >= 0) {
            use.writes |= Mask{1} << whole;
        } else {
            tokens_in(operand, [&](std::string_view token) {
                if (const int n = number(token); n >= 0)
                    use.reads |= Mask{1} << n;
            });
        }
        ++index;
    }
    return use;
}

} // namespace

std::optional<RegisterArch> register_arch_named(std::string_view name) {
    if (name == "aarch64")
        return RegisterArch::aarch64;
    if (name == "riscv64")
        return RegisterArch::riscv64;
    return std::nullopt;
}

std::vector<std::uint16_t> free_register_pairs(std::string_view text, char comment_char,
                                               RegisterArch arch) {
    std::vector<LineUse> uses;
    for (std::size_t start = 0; start < text.size() || start == 0;) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        uses.push_back(what_line(text.substr(start, end - start), comment_char, arch));
        if (uses.back().what == LineUse::opaque)
            return {};
        start = end + 1;
    }
    std::vector<std::uint16_t> pairs(uses.size(), 0);
    const Mask may = allowed(arch);
    // Backward: a register is free before an instruction that does not read it and either
    // writes it or leaves it free for the next.
    Mask free_after = 0;
    for (std::size_t line = uses.size(); line-- > 0;) {
        const LineUse& use = uses[line];
        if (use.what == LineUse::transparent)
            continue;
        if (use.what == LineUse::stop) {
            free_after = 0;
            continue;
        }
        free_after = (use.writes | free_after) & ~use.reads;
        const Mask free = free_after & may;
        if (std::popcount(free) < 2)
            continue;
        // The intra-procedure-call registers first, then the lowest.
        const Mask ip = (Mask{1} << 16) | (Mask{1} << 17);
        const Mask t01 = (Mask{1} << 5) | (Mask{1} << 6);
        const Mask preferred = arch == RegisterArch::aarch64 ? ip : t01;
        Mask pick = (free & preferred) == preferred ? preferred : 0;
        if (!pick) {
            const Mask first = free & -free;
            const Mask rest = free & ~first;
            pick = first | (rest & -rest);
        }
        const unsigned a = static_cast<unsigned>(std::countr_zero(pick));
        const unsigned b = static_cast<unsigned>(std::countr_zero(pick & ~(Mask{1} << a)));
        pairs[line] = static_cast<std::uint16_t>(FREE_PAIR | a | b << 5);
    }
    return pairs;
}

} // namespace tlac
