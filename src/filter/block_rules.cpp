#include "block_rules.hpp"

#include "line_rules.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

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

// A mnemonic or directive name in lower case, in a buffer of its own: none that the rules know
// is longer, and a longer one is known to none of them.
class LowerWord {
  public:
    explicit LowerWord(std::string_view word)
        : size_(word.size() <= sizeof bytes_ ? word.size() : 0) {
        std::transform(word.begin(), word.begin() + static_cast<std::ptrdiff_t>(size_), bytes_,
                       lower);
    }
    std::string_view view() const { return {bytes_, size_}; }
    bool fits() const { return size_ != 0; }

  private:
    char bytes_[24] = {};
    std::size_t size_;
};

bool is_comment(char byte, char comment_char) {
    return byte != '\0' && byte == comment_char;
}

bool ends_statement(char byte, char comment_char) {
    return is_blank(byte) || byte == ';' || is_comment(byte, comment_char);
}

// The lists are sorted by length first, so that most comparisons in a search are of lengths.
constexpr bool shorter(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return a.size() < b.size();
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            return a[i] < b[i];
        }
    }
    return false;
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view word) {
    return std::binary_search(list.begin(), list.end(), word, shorter);
}

constexpr std::array<std::string_view, 28> X86_PREFIXES = {
    "cs",     "ds",     "es",     "fs",     "gs",      "ss",       "bnd",
    "rep",    "rex",    "lock",   "repe",   "repz",    "wait",     "fwait",
    "repne",  "repnz",  "rex64",  "{rex}",  "{vex}",   "addr16",   "addr32",
    "data16", "data32", "{evex}", "{vex3}", "notrack", "xacquire", "xrelease"};
static_assert(std::is_sorted(X86_PREFIXES.begin(), X86_PREFIXES.end(), shorter));

bool is_rex_form(std::string_view word) {
    // rex.w, rex.wrxb, rex.B, ...: one to four of the letters w, r, x and b after "rex.".
    if (word.size() < 5 || word.size() > 8 || !same_lower(word.substr(0, 4), "rex.")) {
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
    "bt",        "lb",         "ld",         "lh",         "li",       "lr",        "lw",
    "mv",        "or",         "sb",         "sc",         "sd",       "sh",        "sw",
    "abs",       "adc",        "add",        "adr",        "and",      "asr",       "bfc",
    "bfi",       "bic",        "bsf",        "bsr",        "btc",      "bti",       "btr",
    "bts",       "cas",        "cbw",        "cdq",        "clc",      "cld",       "cls",
    "clz",       "cmc",        "cmn",        "cmp",        "cqo",      "ctz",       "cvt",
    "cwd",       "dec",        "div",        "dmb",        "dsb",      "dup",       "eon",
    "eor",       "ext",        "fld",        "flw",        "fmv",      "fsd",       "fsw",
    "inc",       "ins",        "isb",        "lbu",        "ld1",      "ldm",       "ldp",
    "ldr",       "lea",        "lhu",        "lla",        "lsl",      "lsr",       "lui",
    "lwu",       "max",        "min",        "mla",        "mls",      "mov",       "mrs",
    "msr",       "mul",        "mvn",        "neg",        "nop",      "not",       "orc",
    "ori",       "orn",        "orr",        "pld",        "pop",      "rcl",       "rcr",
    "rem",       "rev",        "rol",        "ror",        "rrx",      "rsb",       "rsc",
    "sal",       "sar",        "sbb",        "sbc",        "shl",      "shr",       "sll",
    "slt",       "sra",        "srl",        "st1",        "stc",      "std",       "stm",
    "stp",       "str",        "sub",        "swp",        "teq",      "tst",       "xor",
    "adcs",      "adcx",       "addi",       "addw",       "adox",     "adrp",      "andi",
    "andn",      "ands",       "bclr",       "bext",       "bics",     "binv",      "blsi",
    "blsr",      "bset",       "bzhi",       "casa",       "casl",     "cbtw",      "ccmn",
    "ccmp",      "cdqe",       "cinc",       "cinv",       "cltd",     "cltq",      "cmps",
    "cneg",      "cpop",       "cqto",       "csel",       "cset",     "csrc",      "csrr",
    "csrs",      "csrw",       "cwde",       "cwtd",       "cwtl",     "divu",      "divw",
    "extr",      "fabs",       "fadd",       "fcmp",       "fcvt",     "fdiv",      "fmax",
    "fmin",      "fmov",       "fmul",       "fneg",       "fsub",     "imul",      "lahf",
    "ldar",      "ldnp",       "ldrb",       "ldrd",       "ldrh",     "ldur",      "ldxr",
    "lods",      "madd",       "maxu",       "minu",       "mneg",     "movd",      "movi",
    "movk",      "movn",       "movq",       "movs",       "movt",     "movw",      "movz",
    "msub",      "mulh",       "mulw",       "mulx",       "negs",     "negw",      "orpd",
    "orps",      "pdep",       "pext",       "prfm",       "push",     "pxor",      "qadd",
    "qsub",      "rbit",       "remu",       "remw",       "rev8",     "rori",      "rorx",
    "sahf",      "sarx",       "sbcs",       "sbfx",       "scas",     "sdiv",      "seqz",
    "sext",      "sgtz",       "shld",       "shlx",       "shrd",     "shrx",      "slli",
    "sllw",      "slti",       "sltu",       "sltz",       "smov",     "snez",      "srai",
    "sraw",      "srli",       "srlw",       "ssat",       "stlr",     "stnp",      "stos",
    "strb",      "strd",       "strh",       "stur",       "stxr",     "subs",      "subw",
    "sxtb",      "sxth",       "sxtw",       "test",       "ubfx",     "udiv",      "umov",
    "usat",      "uxtb",       "uxth",       "uxtw",       "xadd",     "xchg",      "xnor",
    "xori",      "zext",       "addiw",      "addpd",      "addps",    "addsd",     "addss",
    "amoor",     "andpd",      "andps",      "auipc",      "bfxil",    "bswap",     "casal",
    "cpuid",     "csetm",      "csinc",      "csinv",      "csneg",    "csrci",     "csrrc",
    "csrrs",     "csrrw",      "csrsi",      "csrwi",      "divps",    "divsd",     "divss",
    "divuw",     "enter",      "fccmp",      "fcmpe",      "fcsel",    "fence",     "fmadd",
    "fmsub",     "fsgnj",      "fsqrt",      "ldadd",      "ldaxr",    "ldmdb",     "ldmfd",
    "ldmia",     "ldpsw",      "ldrex",      "ldrsb",      "ldrsh",    "ldrsw",     "ldurb",
    "ldurh",     "leave",      "lzcnt",      "maxsd",      "maxss",    "minsd",     "minss",
    "movsb",     "movsd",      "movsl",      "movss",      "movsw",    "movsx",     "movzb",
    "movzw",     "movzx",      "mulhu",      "mulpd",      "mulps",    "mulsd",     "mulss",
    "pause",     "rdtsc",      "remuw",      "rev16",      "rev32",    "revsh",     "sbfiz",
    "scvtf",     "slliw",      "sltiu",      "smlal",      "smulh",    "smull",     "sraiw",
    "srliw",     "stadd",      "stlxr",      "stmdb",      "stmfd",    "stmia",     "strex",
    "sturb",     "sturh",      "subpd",      "subps",      "subsd",    "subss",     "sxtab",
    "sxtah",     "tzcnt",      "ubfiz",      "ucvtf",      "umlal",    "umulh",     "umull",
    "uxtab",     "uxtah",      "xorpd",      "xorps",      "yield",    "amoadd",    "amoand",
    "amomax",    "amomin",     "amoxor",     "andnpd",     "andnps",   "blsmsk",    "comisd",
    "comiss",    "csrrci",     "csrrsi",     "csrrwi",     "fcvtzs",   "fcvtzu",    "fnmadd",
    "fnmsub",    "fsgnjn",     "fsgnjx",     "ldursb",     "ldursh",   "ldursw",    "lfence",
    "mfence",    "movabs",     "movapd",     "movaps",     "movdqa",   "movdqu",    "movsxd",
    "movupd",    "movups",     "mulhsu",     "popcnt",     "pshufd",   "sfence",    "sh1add",
    "sh2add",    "sh3add",     "smaddl",     "sqrtsd",     "sqrtss",   "umaddl",    "amomaxu",
    "amominu",   "amoswap",    "cmpxchg",    "endbr32",    "endbr64",  "movprfx",   "ucomisd",
    "ucomiss",   "cvtsd2ss",   "cvtsi2sd",   "cvtsi2ss",   "cvtss2sd", "cmpxchg8b", "cvttsd2si",
    "cvttss2si", "cmpxchg16b", "prefetcht0", "prefetchnta"};
static_assert(std::is_sorted(STRAIGHT.begin(), STRAIGHT.end(), shorter));

bool straight_word(std::string_view word) {
    return listed(STRAIGHT, word);
}

constexpr std::array<std::string_view, 17> ARM_CONDITIONS = {"al", "cc", "cs", "eq", "ge", "gt",
                                                             "hi", "hs", "le", "lo", "ls", "lt",
                                                             "mi", "ne", "pl", "vc", "vs"};

constexpr std::array<std::string_view, 30> X86_CONDITIONS = {
    "a",  "b",  "c",  "e",  "g",  "l",  "o",  "p",  "s",  "z",  "ae", "be",  "ge",  "le",  "na",
    "nb", "nc", "ne", "ng", "nl", "no", "np", "ns", "nz", "pe", "po", "nae", "nbe", "nge", "nle"};
static_assert(std::is_sorted(X86_CONDITIONS.begin(), X86_CONDITIONS.end(), shorter));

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
bool names_pc(std::string_view text, bool skip_att_registers = false) {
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
        // An x86-64 %r15 in AT&T syntax is no pc: only where a stray match costs a count, not
        // merely a split block, is it told apart.
        const bool att = skip_att_registers && i > 0 && text[i - 1] == '%';
        if (!att && (same_lower(word, "pc") || same_lower(word, "r15"))) {
            return true;
        }
        i = end;
    }
    return false;
}

constexpr std::array<std::string_view, 27> SAFE_DIRECTIVES = {
    ".loc",        ".pad",        ".file",           ".save",     ".size",     ".type",
    ".align",      ".fnend",      ".globl",          ".ident",    ".local",    ".movsp",
    ".setfp",      ".balign",     ".global",         ".hidden",   ".balignl",  ".balignw",
    ".fnstart",    ".p2align",    ".internal",       ".p2alignl", ".p2alignw", ".protected",
    ".cantunwind", ".thumb_func", ".loc_mark_labels"};
static_assert(std::is_sorted(SAFE_DIRECTIVES.begin(), SAFE_DIRECTIVES.end(), shorter));

// Directives whose bytes or meaning belong to the instruction after them.
constexpr std::array<std::string_view, 9> GLUE_DIRECTIVES = {
    ".byte", ".dc.b", ".dc.w", ".2byte", ".hword", ".reloc", ".short", ".value", ".tlsdesccall"};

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
    const LowerWord lower_word(word);
    if (!lower_word.fits() || !is_x86_prefix(lower_word.view())) {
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

bool is_glue_directive(std::string_view text, char comment_char) {
    if (text.empty() || text[0] != '.') {
        return false;
    }
    const LowerWord name(mnemonic_of(text, comment_char));
    return name.fits() && std::find(GLUE_DIRECTIVES.begin(), GLUE_DIRECTIVES.end(), name.view()) !=
                              GLUE_DIRECTIVES.end();
}

bool glues_next(std::string_view text, char comment_char) {
    if (!text.empty() && text[0] == '.') {
        if (is_glue_directive(text, comment_char)) {
            return true;
        }
    } else if (is_prefix_line(text, comment_char)) {
        return true;
    }
    // A TLS access glues the call after it, whatever the line starts with: the linker rewrites
    // the two together.
    const std::string_view code =
        comment_char == '\0' ? text
                             : text.substr(0, std::min(text.find(comment_char), text.size()));
    return code.find("@tlsgd") != std::string_view::npos ||
           code.find("@tlsld") != std::string_view::npos;
}

bool stays_at_label(std::string_view text, char comment_char) {
    const std::string_view code =
        comment_char == '\0' ? text
                             : text.substr(0, std::min(text.find(comment_char), text.size()));
    const std::string_view word = mnemonic_of(code, comment_char);
    const LowerWord mnemonic(word);
    for (const std::string_view pad : {"endbr64", "endbr32", "bti", "paciasp", "pacibsp"}) {
        if (mnemonic.view() == pad) {
            return true;
        }
    }
    const std::string_view operands = code.substr(word.size());
    return names_pc(operands, true) || operands.find("pcrel_hi") != std::string_view::npos;
}

Exclusive exclusive_access(std::string_view text, char comment_char) {
    const LowerWord word(mnemonic_of(text, comment_char));
    const std::string_view w = word.view();
    for (const std::string_view load :
         {"ldrex", "ldaex", "ldxr", "ldaxr", "ldxp", "ldaxp", "lr."}) {
        if (w.starts_with(load)) {
            return Exclusive::load;
        }
    }
    for (const std::string_view store :
         {"strex", "stlex", "stxr", "stlxr", "stxp", "stlxp", "sc."}) {
        if (w.starts_with(store)) {
            return Exclusive::store;
        }
    }
    return Exclusive::none;
}

bool is_straight_line(std::string_view text, char comment_char) {
    const std::string_view word = mnemonic_of(text, comment_char);
    const LowerWord lower_word(word);
    if (!lower_word.fits()) {
        return false;
    }
    std::string_view rest = text.substr(word.size());
    if (is_x86_prefix(lower_word.view())) {
        // A prefix runs on into what it prefixes: on this line, or (alone) on the next one.
        const std::size_t next = rest.find_first_not_of(" \t;");
        if (next == std::string_view::npos || is_comment(rest[next], comment_char) ||
            rest[next] == '#' || rest[next] == '/') {
            return true;
        }
        return is_straight_line(rest.substr(next), comment_char);
    }
    if (!straight_mnemonic(lower_word.view())) {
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
    const LowerWord lower_name(name);
    return lower_name.fits() &&
           (lower_name.view().starts_with(".cfi_") || listed(SAFE_DIRECTIVES, lower_name.view()));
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
