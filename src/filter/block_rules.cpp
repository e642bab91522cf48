#include "block_rules.hpp"

#include "line_rules.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

namespace tlac {

namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Mnemonics are compared in lower case, as the assemblers read them in any case.
bool same_lower(std::string_view text, std::string_view lower_word) {
    return text.size() == lower_word.size() &&
           std::equal(text.begin(), text.end(), lower_word.begin(),
                      [](char a, char b) { return lower(a) == b; });
}

bool is_comment(char byte, char comment_char) {
    return byte != '\0' && byte == comment_char;
}

bool ends_statement(char byte, char comment_char) {
    return is_blank(byte) || byte == ';' || is_comment(byte, comment_char);
}

// The lists are sorted, for binary_search.
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view word) {
    return std::binary_search(list.begin(), list.end(), word);
}

constexpr std::array<std::string_view, 28> X86_PREFIXES = {
    "addr16", "addr32",   "bnd",      "cs",     "data16", "data32",  "ds",
    "es",     "fs",       "fwait",    "gs",     "lock",   "notrack", "rep",
    "repe",   "repne",    "repnz",    "repz",   "rex",    "rex64",   "ss",
    "wait",   "xacquire", "xrelease", "{evex}", "{rex}",  "{vex3}",  "{vex}"};
static_assert(std::is_sorted(X86_PREFIXES.begin(), X86_PREFIXES.end()));

bool is_rex_form(std::string_view word) {
    // rex.w, rex.wrxb, rex.B, ...: the letters w, r, x and b after "rex.".
    if (word.size() < 5 || !same_lower(word.substr(0, 4), "rex.")) {
        return false;
    }
    return std::all_of(word.begin() + 4, word.end(), [](char c) {
        const char l = lower(c);
        return l == 'w' || l == 'r' || l == 'x' || l == 'b';
    });
}

bool is_x86_prefix(std::string_view lower_word) {
    return listed(X86_PREFIXES, lower_word) || is_rex_form(lower_word);
}

// Mnemonics that run straight on to the next instruction wherever they exist, after the
// suffixes below are taken off. Branches, calls, returns, traps and system calls are left out
// on purpose, and so is anything that could be one of them on another architecture. Sorted.
constexpr std::array<std::string_view, 438> STRAIGHT = {
    "abs",       "adc",        "adcs",        "adcx",       "add",      "addi",     "addiw",
    "addpd",     "addps",      "addsd",       "addss",      "addw",     "adox",     "adr",
    "adrp",      "amoadd",     "amoand",      "amomax",     "amomaxu",  "amomin",   "amominu",
    "amoor",     "amoswap",    "amoxor",      "and",        "andi",     "andn",     "andnpd",
    "andnps",    "andpd",      "andps",       "ands",       "asr",      "auipc",    "bclr",
    "bext",      "bfc",        "bfi",         "bfxil",      "bic",      "bics",     "binv",
    "blsi",      "blsmsk",     "blsr",        "bset",       "bsf",      "bsr",      "bswap",
    "bt",        "btc",        "bti",         "btr",        "bts",      "bzhi",     "cas",
    "casa",      "casal",      "casl",        "cbtw",       "cbw",      "ccmn",     "ccmp",
    "cdq",       "cdqe",       "cinc",        "cinv",       "clc",      "cld",      "cls",
    "cltd",      "cltq",       "clz",         "cmc",        "cmn",      "cmp",      "cmps",
    "cmpxchg",   "cmpxchg16b", "cmpxchg8b",   "cneg",       "comisd",   "comiss",   "cpop",
    "cpuid",     "cqo",        "cqto",        "csel",       "cset",     "csetm",    "csinc",
    "csinv",     "csneg",      "csrc",        "csrci",      "csrr",     "csrrc",    "csrrci",
    "csrrs",     "csrrsi",     "csrrw",       "csrrwi",     "csrs",     "csrsi",    "csrw",
    "csrwi",     "ctz",        "cvt",         "cvtsd2ss",   "cvtsi2sd", "cvtsi2ss", "cvtss2sd",
    "cvttsd2si", "cvttss2si",  "cwd",         "cwde",       "cwtd",     "cwtl",     "dec",
    "div",       "divps",      "divsd",       "divss",      "divu",     "divuw",    "divw",
    "dmb",       "dsb",        "dup",         "endbr32",    "endbr64",  "enter",    "eon",
    "eor",       "ext",        "extr",        "fabs",       "fadd",     "fccmp",    "fcmp",
    "fcmpe",     "fcsel",      "fcvt",        "fcvtzs",     "fcvtzu",   "fdiv",     "fence",
    "fld",       "flw",        "fmadd",       "fmax",       "fmin",     "fmov",     "fmsub",
    "fmul",      "fmv",        "fneg",        "fnmadd",     "fnmsub",   "fsd",      "fsgnj",
    "fsgnjn",    "fsgnjx",     "fsqrt",       "fsub",       "fsw",      "imul",     "inc",
    "ins",       "isb",        "lahf",        "lb",         "lbu",      "ld",       "ld1",
    "ldadd",     "ldar",       "ldaxr",       "ldm",        "ldmdb",    "ldmfd",    "ldmia",
    "ldnp",      "ldp",        "ldpsw",       "ldr",        "ldrb",     "ldrd",     "ldrex",
    "ldrh",      "ldrsb",      "ldrsh",       "ldrsw",      "ldur",     "ldurb",    "ldurh",
    "ldursb",    "ldursh",     "ldursw",      "ldxr",       "lea",      "leave",    "lfence",
    "lh",        "lhu",        "li",          "lla",        "lods",     "lr",       "lsl",
    "lsr",       "lui",        "lw",          "lwu",        "lzcnt",    "madd",     "max",
    "maxsd",     "maxss",      "maxu",        "mfence",     "min",      "minsd",    "minss",
    "minu",      "mla",        "mls",         "mneg",       "mov",      "movabs",   "movapd",
    "movaps",    "movd",       "movdqa",      "movdqu",     "movi",     "movk",     "movn",
    "movprfx",   "movq",       "movs",        "movsb",      "movsd",    "movsl",    "movss",
    "movsw",     "movsx",      "movsxd",      "movt",       "movupd",   "movups",   "movw",
    "movz",      "movzb",      "movzw",       "movzx",      "mrs",      "msr",      "msub",
    "mul",       "mulh",       "mulhsu",      "mulhu",      "mulpd",    "mulps",    "mulsd",
    "mulss",     "mulw",       "mulx",        "mv",         "mvn",      "neg",      "negs",
    "negw",      "nop",        "not",         "or",         "orc",      "ori",      "orn",
    "orpd",      "orps",       "orr",         "pause",      "pdep",     "pext",     "pld",
    "pop",       "popcnt",     "prefetchnta", "prefetcht0", "prfm",     "pshufd",   "push",
    "pxor",      "qadd",       "qsub",        "rbit",       "rcl",      "rcr",      "rdtsc",
    "rem",       "remu",       "remuw",       "remw",       "rev",      "rev16",    "rev32",
    "rev8",      "revsh",      "rol",         "ror",        "rori",     "rorx",     "rrx",
    "rsb",       "rsc",        "sahf",        "sal",        "sar",      "sarx",     "sb",
    "sbb",       "sbc",        "sbcs",        "sbfiz",      "sbfx",     "sc",       "scas",
    "scvtf",     "sd",         "sdiv",        "seqz",       "sext",     "sfence",   "sgtz",
    "sh",        "sh1add",     "sh2add",      "sh3add",     "shl",      "shld",     "shlx",
    "shr",       "shrd",       "shrx",        "sll",        "slli",     "slliw",    "sllw",
    "slt",       "slti",       "sltiu",       "sltu",       "sltz",     "smaddl",   "smlal",
    "smov",      "smulh",      "smull",       "snez",       "sqrtsd",   "sqrtss",   "sra",
    "srai",      "sraiw",      "sraw",        "srl",        "srli",     "srliw",    "srlw",
    "ssat",      "st1",        "stadd",       "stc",        "std",      "stlr",     "stlxr",
    "stm",       "stmdb",      "stmfd",       "stmia",      "stnp",     "stos",     "stp",
    "str",       "strb",       "strd",        "strex",      "strh",     "stur",     "sturb",
    "sturh",     "stxr",       "sub",         "subpd",      "subps",    "subs",     "subsd",
    "subss",     "subw",       "sw",          "swp",        "sxtab",    "sxtah",    "sxtb",
    "sxth",      "sxtw",       "teq",         "test",       "tst",      "tzcnt",    "ubfiz",
    "ubfx",      "ucomisd",    "ucomiss",     "ucvtf",      "udiv",     "umaddl",   "umlal",
    "umov",      "umulh",      "umull",       "usat",       "uxtab",    "uxtah",    "uxtb",
    "uxth",      "uxtw",       "xadd",        "xchg",       "xnor",     "xor",      "xori",
    "xorpd",     "xorps",      "yield",       "zext"};
static_assert(std::is_sorted(STRAIGHT.begin(), STRAIGHT.end()));

bool straight_word(std::string_view word) {
    return listed(STRAIGHT, word);
}

constexpr std::array<std::string_view, 17> ARM_CONDITIONS = {"al", "cc", "cs", "eq", "ge", "gt",
                                                             "hi", "hs", "le", "lo", "ls", "lt",
                                                             "mi", "ne", "pl", "vc", "vs"};

constexpr std::array<std::string_view, 30> X86_CONDITIONS = {
    "a",  "ae", "b",   "be", "c",   "e",  "g",  "ge", "l",  "le", "na", "nae", "nb", "nbe", "nc",
    "ne", "ng", "nge", "nl", "nle", "no", "np", "ns", "nz", "o",  "p",  "pe",  "po", "s",   "z"};
static_assert(std::is_sorted(X86_CONDITIONS.begin(), X86_CONDITIONS.end()));

bool x86_condition(std::string_view c) {
    return listed(X86_CONDITIONS, c);
}

// The forms a listed mnemonic takes: an x86 size suffix (`addq`), an ARM condition and flag
// suffix in either order (`addeq`, `adds`, `addseq`, `addeqs`), an ARM width (`add.w`), x86
// `cmovCC` and `setCC`, an IT instruction.
bool straight_form(std::string_view w) {
    if (straight_word(w)) {
        return true;
    }
    if (w.ends_with(".w") || w.ends_with(".n")) {
        return straight_form(w.substr(0, w.size() - 2));
    }
    if (w.size() >= 2 && w.size() <= 5 && w.starts_with("it") &&
        w.find_first_not_of("te", 2) == std::string_view::npos) {
        return true;
    }
    for (const std::string_view family : {std::string_view("cmov"), std::string_view("set")}) {
        if (w.starts_with(family)) {
            std::string_view c = w.substr(family.size());
            if (family == "cmov" && c.size() > 1 &&
                (c.back() == 'w' || c.back() == 'l' || c.back() == 'q')) {
                if (x86_condition(c.substr(0, c.size() - 1))) {
                    return true;
                }
            }
            if (x86_condition(c)) {
                return true;
            }
        }
    }
    if (w.size() > 1) {
        const char last = w.back();
        if ((last == 'b' || last == 'w' || last == 'l' || last == 'q') &&
            straight_word(w.substr(0, w.size() - 1))) {
            return true;
        }
        if (last == 's' && straight_word(w.substr(0, w.size() - 1))) {
            return true;
        }
    }
    for (const std::string_view c : ARM_CONDITIONS) {
        std::string_view base = w;
        if (base.ends_with("s") && base.size() > 3 && base.substr(base.size() - 3, 2) == c) {
            base.remove_suffix(3); // addeqs
        } else if (base.size() > 2 && base.ends_with(c)) {
            base.remove_suffix(2); // addeq, addseq
            if (!straight_word(base) && base.ends_with("s") && base.size() > 1) {
                base.remove_suffix(1);
            }
        } else {
            continue;
        }
        if (straight_word(base)) {
            return true;
        }
    }
    return false;
}

// Dotted forms: RISC-V `c.addi`, `fadd.s`, `amoadd.w`, `sext.w`, AArch64 none that run straight.
bool straight_mnemonic(std::string_view w) {
    if (straight_form(w)) {
        return true;
    }
    if (w.starts_with("c.")) {
        return straight_mnemonic(w.substr(2));
    }
    if (w.size() > 1 && w[0] == 'v' && straight_form(w.substr(1))) {
        return true; // AVX, ARM VFP and NEON forms of listed ones: vaddps, vmov.f32, vldr
    }
    const std::size_t dot = w.find('.');
    if (dot != std::string_view::npos && dot != 0) {
        const std::string_view base = w.substr(0, dot);
        if (base == "b" || base == "bc") {
            return false; // AArch64 conditional branches
        }
        return straight_form(base) ||
               (base.size() > 1 && base[0] == 'v' && straight_form(base.substr(1)));
    }
    return false;
}

// Whether `text` names `pc` or `r15` as a word, in any case.
bool names_pc(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (!is_symbol_byte(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && is_symbol_byte(text[end])) {
            ++end;
        }
        const std::string_view word = text.substr(i, end - i);
        if (same_lower(word, "pc") || same_lower(word, "r15")) {
            return true;
        }
        i = end;
    }
    return false;
}

constexpr std::array<std::string_view, 27> SAFE_DIRECTIVES = {
    ".align",           ".balign", ".balignl", ".balignw", ".cantunwind", ".file",     ".fnend",
    ".fnstart",         ".global", ".globl",   ".hidden",  ".ident",      ".internal", ".loc",
    ".loc_mark_labels", ".local",  ".movsp",   ".p2align", ".p2alignl",   ".p2alignw", ".pad",
    ".protected",       ".save",   ".setfp",   ".size",    ".thumb_func", ".type"};
static_assert(std::is_sorted(SAFE_DIRECTIVES.begin(), SAFE_DIRECTIVES.end()));

} // namespace

std::string_view mnemonic_of(std::string_view text, char comment_char) {
    std::size_t end = 0;
    while (end < text.size() && !ends_statement(text[end], comment_char)) {
        ++end;
    }
    return text.substr(0, end);
}

bool is_prefix_line(std::string_view text, char comment_char) {
    const std::string_view word = mnemonic_of(text, comment_char);
    if (same_lower(word, "movprfx")) {
        return true;
    }
    std::string lower_word(word);
    std::transform(lower_word.begin(), lower_word.end(), lower_word.begin(), lower);
    if (!is_x86_prefix(lower_word)) {
        return false;
    }
    // Alone on its line: only blanks, statement separators or a comment after it. `#` and `/`
    // start x86 comments whatever -c says; taking them as the end errs on the safe side.
    for (std::size_t i = word.size(); i < text.size(); ++i) {
        const char c = text[i];
        if (c == '#' || c == '/' || is_comment(c, comment_char)) {
            return true;
        }
        if (!is_blank(c) && c != ';') {
            return false;
        }
    }
    return true;
}

bool is_straight_line(std::string_view text, char comment_char) {
    const std::string_view word = mnemonic_of(text, comment_char);
    if (word.empty() || word.size() > 24) {
        return false;
    }
    std::string lower_word(word);
    std::transform(lower_word.begin(), lower_word.end(), lower_word.begin(), lower);
    std::string_view rest = text.substr(word.size());
    if (is_x86_prefix(lower_word)) {
        // A prefix runs on into what it prefixes: on this line, or (alone) on the next one.
        const std::size_t next = rest.find_first_not_of(" \t;");
        if (next == std::string_view::npos || is_comment(rest[next], comment_char) ||
            rest[next] == '#' || rest[next] == '/') {
            return true;
        }
        return is_straight_line(rest.substr(next), comment_char);
    }
    if (!straight_mnemonic(lower_word)) {
        return false;
    }
    // The operands, up to a comment: a second statement may branch, and ARM writes pc.
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (is_comment(rest[i], comment_char)) {
            rest = rest.substr(0, i);
            break;
        }
        if (rest[i] == ';') {
            return false;
        }
    }
    return !names_pc(rest);
}

bool is_safe_directive(std::string_view name) {
    std::string lower_name(name);
    std::transform(lower_name.begin(), lower_name.end(), lower_name.begin(), lower);
    return lower_name.starts_with(".cfi_") || listed(SAFE_DIRECTIVES, lower_name);
}

bool breaks_block(std::string_view line, char comment_char) {
    std::size_t start = 0;
    while (start < line.size() && is_blank(line[start])) {
        ++start;
    }
    if (start == line.size()) {
        return false;
    }
    std::string_view text = line.substr(start);
    if (after_labels(text) != std::string_view::npos) {
        return true;
    }
    const char first = text[0];
    if (is_comment(first, comment_char) || first == '#' ||
        (first == '/' && text.size() > 1 && (text[1] == '/' || text[1] == '*'))) {
        return false; // a comment, or a line marker
    }
    if (first == '.') {
        std::size_t end = 0;
        while (end < text.size() && !is_blank(text[end]) && !is_comment(text[end], comment_char)) {
            ++end;
        }
        return !is_safe_directive(text.substr(0, end));
    }
    return true;
}

} // namespace tlac
