#include "register_liveness.hpp"

#include "scan_words.hpp"

#include <algorithm>
#include <bit>
#include <cctype>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tlac {

namespace {

using Mask = std::uint32_t;

using scan::is_blank;
using scan::one_of;
using scan::trim;

bool in_token(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$';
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
    stop,   // a system call or what may read registers unseen: everything live before it
    reads,  // reads the registers it names, writes none of them for sure
    def1,   // writes its first operand, reads the others
    def2,   // writes its first two operands, reads the others
    jump,   // to its last operand, a label
    branch, // to its last operand or on
    call,   // to its last operand, a symbol, and back
    indirect_call,
    indirect, // to a place that the text does not tell
    ret,
};

Kind aarch64_kind(std::string_view m) {
    if (m == "b")
        return Kind::jump;
    if (m == "bl")
        return Kind::call;
    if (m.substr(0, 3) == "blr")
        return Kind::indirect_call;
    if (m.substr(0, 2) == "br")
        return Kind::indirect;
    if (m.substr(0, 3) == "ret")
        return Kind::ret;
    if (one_of(m, {"cbz", "cbnz", "tbz", "tbnz"}) || m.substr(0, 2) == "b." ||
        m.substr(0, 3) == "bc." ||
        one_of(m, {"beq", "bne", "bcs", "bhs", "bcc", "blo", "bmi", "bpl", "bvs", "bvc", "bhi",
                   "bls", "bge", "blt", "bgt", "ble", "bal", "bnv"}))
        return Kind::branch;
    // Any other b... that is not one of the instructions below stops.
    if (m.front() == 'b' &&
        !(one_of(m, {"bic", "bics", "bsl", "bit", "bif", "bcax", "bti"}) || m.substr(0, 2) == "bf"))
        return Kind::stop;
    if (one_of(m, {"svc", "hvc", "smc", "brk", "hlt", "hint", "udf", "drps", "tstart", "tcommit",
                   "tcancel"}) ||
        starts_with_one_of(m, {"eret", "pac", "aut", "xpac", "st64b", "dcps"}))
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

// RISC-V's jumps depend on their operands: jal and jalr link through ra or jump.
Kind riscv_kind(std::string_view m, std::string_view operands) {
    const auto first = trim(operands.substr(0, operands.find(',')));
    const bool one_operand = operands.find(',') == std::string_view::npos;
    if (m == "j")
        return Kind::jump;
    if (m == "call")
        return Kind::call;
    if (m == "tail")
        return Kind::jump; // to a label of the file, else a tail call (see below)
    if (m == "ret")
        return Kind::ret;
    if (m == "jal")
        return one_operand || first == "ra" || first == "x1" ? Kind::call
               : first == "zero" || first == "x0"            ? Kind::jump
                                                             : Kind::stop;
    if (m == "jr")
        return first == "ra" || first == "x1" || first == "0(ra)" ? Kind::ret : Kind::indirect;
    if (m == "jalr") {
        if (one_operand || first == "ra" || first == "x1")
            return Kind::indirect_call;
        if (first != "zero" && first != "x0")
            return Kind::stop;
        const std::string_view rest = trim(operands.substr(operands.find(',') + 1));
        return rest == "ra" || rest == "0(ra)" || rest == "x1" || rest == "0(x1)" ? Kind::ret
                                                                                  : Kind::indirect;
    }
    if (m.front() == 'b')
        return one_of(m, {"beq", "bne", "blt", "bge", "bltu", "bgeu", "beqz", "bnez", "blez",
                          "bgez", "bltz", "bgtz", "bgt", "ble", "bgtu", "bleu"})
                   ? Kind::branch
                   : Kind::stop;
    if (one_of(m, {"ecall", "ebreak", "scall", "sbreak", "mret", "sret", "uret", "wfi", "unimp"}) ||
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

// What one line is to the analysis.
struct LineUse {
    enum { transparent, barrier, instruction, opaque } what = transparent;
    Kind kind = Kind::reads;
    Mask reads = 0;
    Mask writes = 0;
    std::string_view target;              // a jump's, a branch's or a call's label
    std::vector<std::string_view> labels; // defined on the line
    int function_mark = 0;                // 1 at .cfi_startproc, -1 at .cfi_endproc, 2 .cfi_lsda
};

LineUse what_line(std::string_view line, char comment_char, RegisterArch arch) {
    LineUse use;
    if (line.find('"') != std::string_view::npos || line.find("/*") != std::string_view::npos) {
        use.what = LineUse::barrier;
        return use;
    }
    line = trim(code_of(line, comment_char));
    for (;;) { // labels first
        std::size_t end = 0;
        while (end < line.size() && in_token(line[end]))
            ++end;
        if (end == 0 || end >= line.size() || line[end] != ':')
            break;
        use.labels.push_back(line.substr(0, end));
        line = trim(line.substr(end + 1));
    }
    if (line.empty())
        return use;
    if (line.find(';') != std::string_view::npos) {
        use.what = LineUse::opaque; // several statements: what follows a label is not clear
        return use;
    }
    std::size_t word_end = 0;
    while (word_end < line.size() && !is_blank(line[word_end]))
        ++word_end;
    const std::string word = lower(line.substr(0, word_end));
    const std::string_view operands = trim(line.substr(word_end));
    bool alias = word == ".req" || word == ".unreq";
    tokens_in(operands, [&](std::string_view t) { alias = alias || t == ".req" || t == ".unreq"; });
    if (alias) {
        use.what = LineUse::opaque; // a register alias: names the text alone cannot tell
        return use;
    }
    if (word.front() == '.') {
        if (one_of(word, {".macro",  ".include", ".irp",   ".irpc",   ".rept", ".altmacro",
                          ".purgem", ".if",      ".ifdef", ".ifndef", ".ifc",  ".ifnc",
                          ".ifeq",   ".ifne",    ".ifb",   ".ifnb",   ".else", ".elseif",
                          ".endif",  ".endm",    ".endr",  ".exitm"}))
            use.what = LineUse::opaque;
        else if (word == ".cfi_startproc")
            use.function_mark = 1;
        else if (word == ".cfi_endproc")
            use.function_mark = -1;
        else if (word == ".cfi_lsda")
            use.function_mark = 2;
        else if (!(one_of(word, {".loc", ".file", ".p2align", ".align", ".balign", ".type", ".size",
                                 ".globl", ".global", ".hidden", ".local", ".weak", ".protected",
                                 ".internal", ".option", ".arch", ".cpu", ".variant_pcs"}) ||
                   word.substr(0, 5) == ".cfi_"))
            use.what = LineUse::barrier;
        return use;
    }
    use.what = LineUse::instruction;
    use.kind = arch == RegisterArch::aarch64 ? aarch64_kind(word) : riscv_kind(word, operands);
    const auto number = [&](std::string_view token) {
        const std::string name = lower(token);
        return arch == RegisterArch::aarch64 ? aarch64_register(name) : riscv_register(name);
    };
    const bool targeted =
        use.kind == Kind::jump || use.kind == Kind::branch || use.kind == Kind::call;
    const std::size_t defs = use.kind == Kind::def1 ? 1 : use.kind == Kind::def2 ? 2 : 0;
    // The operands at the top level (not inside [ ], { } or ( )), one by one.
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
        const bool last = i >= operands.size();
        start = i + 1;
        const int whole = number(operand);
        if (index < defs && whole >= 0) {
            use.writes |= Mask{1} << whole;
        } else if (targeted && last && whole < 0) {
            use.target = operand;
        } else {
            tokens_in(operand, [&](std::string_view token) {
                if (const int n = number(token); n >= 0)
                    use.reads |= Mask{1} << n;
            });
        }
        ++index;
    }
    if (targeted && use.target.empty())
        use.kind = Kind::stop;
    return use;
}

constexpr Mask ALL = ~Mask{0};

// The psABI's registers: what a call reads (the arguments, AArch64's x8 too), what a return
// hands back, what a callee keeps, and what it may change.
struct Abi {
    Mask arguments;
    Mask results;
    Mask kept;
    Mask changed;
};
Abi abi_of(RegisterArch arch) {
    if (arch == RegisterArch::aarch64)
        return {0x1ffu, 0x3u, ALL & ~((1u << 19) - 1), (1u << 19) - 1};
    return {0xffu << 10, 0x3u << 10, (1u << 2) | (3u << 8) | (0x3ffu << 18),
            (1u << 1) | (7u << 5) | (0xffu << 10) | (0xfu << 28)};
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
                                               RegisterArch arch, bool psabi) {
    struct Instruction {
        std::size_t line;
        LineUse use;
        int next = -1; // the instruction it falls through to, -1 where that is not known
        int jump = -1; // its label's instruction, -1 for none or one outside the file
        int function = -1;
        bool out = false; // its label is a symbol of another file
    };
    std::vector<Instruction> code;
    std::unordered_map<std::string_view, int> label_at;
    std::vector<std::string_view> pending;
    std::vector<bool> calls_out; // by function: calls something outside the file, or through a
                                 // register, so the psABI says that every changeable one changes
    std::vector<bool> unwinds;   // by function: has a .cfi_lsda, so calls may land elsewhere
    std::vector<Mask> writes;    // by function
    int function = -1;
    bool falls = false; // the last instruction may fall through to the next one
    std::size_t line_number = 0;
    for (std::size_t start = 0; start < text.size() || start == 0; ++line_number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        LineUse use = what_line(text.substr(start, end - start), comment_char, arch);
        start = end + 1;
        if (use.what == LineUse::opaque)
            return {};
        pending.insert(pending.end(), use.labels.begin(), use.labels.end());
        if (use.function_mark == 1) {
            function = static_cast<int>(writes.size());
            writes.push_back(0);
            calls_out.push_back(false);
            unwinds.push_back(false);
        } else if (use.function_mark == -1) {
            function = -1;
        } else if (use.function_mark == 2 && function >= 0) {
            unwinds[function] = true;
        }
        if (use.what == LineUse::barrier)
            falls = false;
        if (use.what != LineUse::instruction)
            continue;
        const int index = static_cast<int>(code.size());
        if (falls)
            code.back().next = index;
        for (const std::string_view label : pending)
            label_at.emplace(label, index);
        pending.clear();
        const Kind kind = use.kind;
        falls = !(kind == Kind::jump || kind == Kind::indirect || kind == Kind::ret ||
                  kind == Kind::stop);
        code.push_back({line_number, std::move(use), -1, -1, function});
    }
    const Abi abi = abi_of(arch);
    std::unordered_set<std::string_view> defined;
    for (const auto& [label, index] : label_at)
        defined.insert(label);
    for (const std::string_view label : pending)
        defined.insert(label);
    // A symbol of another file: a name that no label of this one defines, and no local or
    // numbered label (1f, 2b), whose instruction the text may not show.
    const auto external = [&](std::string_view target) {
        return !target.empty() &&
               (std::isalpha(static_cast<unsigned char>(target.front())) ||
                target.front() == '_') &&
               !defined.contains(target);
    };
    for (Instruction& in : code) {
        if (!in.use.target.empty()) {
            const auto at = label_at.find(in.use.target);
            in.jump = at == label_at.end() ? -1 : at->second;
            in.out = external(in.use.target);
        }
        if (in.function >= 0) {
            writes[in.function] |= in.use.writes;
            if (in.use.kind == Kind::indirect_call ||
                ((in.use.kind == Kind::call || in.use.kind == Kind::jump) && in.out))
                calls_out[in.function] = true;
        }
    }
    // Live before a return: what the caller may read after it. A caller-saved register that
    // the function never changes may be read too: gcc -fipa-ra keeps values there across a
    // call to a function it knows does not change them.
    const auto live_at_return = [&](int f) {
        if (!psabi || f < 0)
            return ALL;
        const Mask changed = calls_out[f] ? abi.changed : abi.changed & writes[f];
        return abi.results | abi.kept | (abi.changed & ~changed);
    };
    // Backward to a fixed point: live before an instruction where it reads the register, or
    // keeps it and something after it may read it.
    std::vector<Mask> live(code.size(), 0);
    const auto live_in = [&](int successor) { return successor < 0 ? ALL : live[successor]; };
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = code.size(); i-- > 0;) {
            const Instruction& in = code[i];
            const LineUse& use = in.use;
            Mask after = 0;
            switch (use.kind) {
            case Kind::stop:
            case Kind::indirect:
                after = ALL;
                break;
            case Kind::ret:
                after = live_at_return(in.function);
                break;
            case Kind::jump: // a jump out of the file is a tail call
                after = in.jump >= 0      ? live[in.jump]
                        : psabi && in.out ? abi.arguments | live_at_return(in.function)
                                          : ALL;
                break;
            case Kind::branch:
                after = live_in(in.jump) | live_in(in.next);
                break;
            case Kind::call:
            case Kind::indirect_call:
                // The callee reads the arguments and keeps or changes the rest; what the code
                // after the call reads stays live across it.
                after = psabi && in.function >= 0 && !unwinds[in.function]
                            ? abi.arguments | live_in(in.next)
                            : ALL;
                break;
            default:
                after = live_in(in.next);
            }
            const Mask now = use.reads | (after & ~use.writes);
            if (now != live[i]) {
                live[i] = now;
                changed = true;
            }
        }
    }
    std::vector<std::uint16_t> pairs(line_number, 0);
    const Mask may = allowed(arch);
    const Mask preferred = arch == RegisterArch::aarch64 ? (Mask{1} << 16) | (Mask{1} << 17)
                                                         : (Mask{1} << 5) | (Mask{1} << 6);
    for (std::size_t i = 0; i < code.size(); ++i) {
        const Mask free = ~live[i] & may;
        if (std::popcount(free) < 2)
            continue;
        Mask pick = (free & preferred) == preferred ? preferred : 0;
        if (!pick) {
            const Mask first = free & -free;
            const Mask rest = free & ~first;
            pick = first | (rest & -rest);
        }
        const unsigned a = static_cast<unsigned>(std::countr_zero(pick));
        const unsigned b = static_cast<unsigned>(std::countr_zero(pick & ~(Mask{1} << a)));
        pairs[code[i].line] = static_cast<std::uint16_t>(FREE_PAIR | a | b << 5);
    }
    return pairs;
}

} // namespace tlac
