#include "block_rules.hpp"

#include "line_rules.hpp"
#include "mnemonics.hpp"
#include "sorted_words.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace tlac {

namespace {

// Folds ASCII letters only, so the result does not depend on the locale and bytes above 0x7F pass
// through unchanged.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Mnemonics are compared in lower case, as the assemblers read them in any case.
bool same_lower(std::string_view text, std::string_view lower_word) {
    // Only `text` is folded; an upper-case letter in `lower_word` would never match. The size test
    // comes first because std::equal reads as many bytes of the second range as the first one has.
    return text.size() == lower_word.size() &&
           std::equal(text.begin(), text.end(), lower_word.begin(),
                      [](char a, char b) { return lower(a) == b; });
}

// A mnemonic or directive name in lower case, in a buffer of its own: none that the rules know
// is longer, and a longer one is known to none of them.
class LowerWord {
  public:
    // A word of more than 24 bytes is stored as empty rather than cut short, since a cut word
    // could equal a table entry by accident. The view is then empty and matches no entry.
    explicit LowerWord(std::string_view word)
        : size_(word.size() <= sizeof bytes_ ? word.size() : 0) {
        std::transform(word.begin(), word.begin() + static_cast<std::ptrdiff_t>(size_), bytes_,
                       lower);
    }
    // The view points into this object, so the LowerWord has to outlive it; callers keep it in a
    // named local.
    std::string_view view() const { return {bytes_, size_}; }
    // False for an empty word as well as for one that is too long.
    bool fits() const { return size_ != 0; }

  private:
    // Bounds what the tables may hold: an entry longer than 24 bytes would compile but never be
    // found. The longest at present is `.loc_mark_labels`, with 16.
    char bytes_[24] = {};
    std::size_t size_;
};

bool is_comment(char byte, char comment_char) {
    // A zero comment character means that there are no comments, so a zero byte in the text must
    // not match it.
    return byte != '\0' && byte == comment_char;
}

bool ends_statement(char byte, char comment_char) {
    return is_blank(byte) || byte == ';' || is_comment(byte, comment_char);
}

// Whether `text` names `pc` or `r15` as a word, in any case.
bool names_pc(std::string_view text, bool skip_att_registers = false) {
    // Runs of symbol bytes are compared as a whole, so `pc` inside a longer run does not count.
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

// What breaks_block lets pass inside a block, besides the `.cfi_` names that is_safe_directive
// accepts by their prefix. A directive missing from here ends the block.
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

// Returns a view into `text`, starting at its first byte, so callers can use its size as the
// offset of the operands. It is empty if the text starts with a blank, a semicolon or a comment.
std::string_view mnemonic_of(std::string_view text, char comment_char) {
    std::size_t end = 0;
    while (end < text.size() && !ends_statement(text[end], comment_char)) {
        ++end;
    }
    return text.substr(0, end);
}

bool is_prefix_line(std::string_view text, char comment_char,
                    const arch::Architecture* architecture) {
    const arch::Families families = arch::Families::of(architecture);
    const std::string_view word = mnemonic_of(text, comment_char);
    if (families.has(arch::Family::aarch64) && same_lower(word, "movprfx")) {
        return true;
    }
    const LowerWord lower_word(word);
    if (!families.has(arch::Family::x86) || !lower_word.fits() ||
        !arch::is_x86_prefix(lower_word.view())) {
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

bool glues_next(std::string_view text, char comment_char, const arch::Architecture* architecture) {
    if (!text.empty() && text[0] == '.') {
        if (is_glue_directive(text, comment_char)) {
            return true;
        }
    } else if (is_prefix_line(text, comment_char, architecture)) {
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

bool stays_at_label(std::string_view text, char comment_char,
                    const arch::Architecture* architecture) {
    const arch::Families families = arch::Families::of(architecture);
    const std::string_view code =
        comment_char == '\0' ? text
                             : text.substr(0, std::min(text.find(comment_char), text.size()));
    const std::string_view word = mnemonic_of(code, comment_char);
    const LowerWord mnemonic(word);
    if (families.has(arch::Family::x86) &&
        (mnemonic.view() == "endbr64" || mnemonic.view() == "endbr32")) {
        return true;
    }
    // AArch64's landing pads, and ARMv8.1-M's bti.
    for (const std::string_view pad : {"bti", "paciasp", "pacibsp"}) {
        if ((families.has(arch::Family::aarch64) || families.has(arch::Family::arm)) &&
            mnemonic.view() == pad) {
            return true;
        }
    }
    // RISC-V's auipc adds its own address: where the architecture is known, one after a label
    // stays there whatever its operands (`1: auipc a0, 0` as a base for label differences).
    if (architecture != nullptr && families.has(arch::Family::riscv) &&
        mnemonic.view() == "auipc") {
        return true;
    }
    const std::string_view operands = code.substr(word.size());
    const bool pc_operand = architecture == nullptr || architecture->pc_operand;
    return (pc_operand && names_pc(operands, true)) ||
           (families.has(arch::Family::riscv) &&
            operands.find("pcrel_hi") != std::string_view::npos);
}

// Compares only the beginning of the mnemonic, so widths, conditions and ordering suffixes are
// covered: `ldrexb`, `strexeq`, `lr.w.aq`. The dot in `lr.` and `sc.` keeps these short names from
// matching other words that start with the same letters.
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

bool is_straight_line(std::string_view text, char comment_char,
                      const arch::Architecture* architecture) {
    const arch::Families families = arch::Families::of(architecture);
    const std::string_view word = mnemonic_of(text, comment_char);
    const LowerWord lower_word(word);
    if (!lower_word.fits()) {
        return false;
    }
    std::string_view rest = text.substr(word.size());
    if (families.has(arch::Family::x86) && arch::is_x86_prefix(lower_word.view())) {
        // A prefix runs on into what it prefixes: on this line, or (alone) on the next one.
        const std::size_t next = rest.find_first_not_of(" \t;");
        if (next == std::string_view::npos || is_comment(rest[next], comment_char) ||
            rest[next] == '#' || rest[next] == '/') {
            return true;
        }
        return is_straight_line(rest.substr(next), comment_char, architecture);
    }
    if (!arch::straight_mnemonic(lower_word.view(), families)) {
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
    // Only where pc is a register that an instruction may name: elsewhere `pc` and `r15` are
    // a symbol's name or an ordinary register.
    return !((architecture == nullptr || architecture->pc_operand) && names_pc(rest));
}

bool is_safe_directive(std::string_view name) {
    const LowerWord lower_name(name);
    // The name includes its leading dot and may be in any case. The length limit holds for the
    // `.cfi_` names too: one of more than 24 bytes is refused.
    return lower_name.fits() &&
           (lower_name.view().starts_with(".cfi_") || listed(SAFE_DIRECTIVES, lower_name.view()));
}

// Takes the whole line, indentation included. Blank lines, comments, line markers and safe
// directives leave the block whole; everything else ends it.
bool breaks_block(std::string_view line, char comment_char) {
    std::size_t start = 0;
    while (start < line.size() && is_blank(line[start])) {
        ++start;
    }
    if (start == line.size()) {
        return false;
    }
    std::string_view text = line.substr(start);
    // Control can arrive at a label from elsewhere, so the line ends the block whatever comes
    // after the label.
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
    // Instructions end up here too, even those that is_straight_line accepts, so a caller that
    // wants to carry a block past them must ask that function as well.
    return true;
}

} // namespace tlac
