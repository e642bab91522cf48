#include "guard.hpp"

#include "mnemonics.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tlac {

namespace {

using std::string_view;

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(string_view text) {
    std::string s(text);
    std::transform(s.begin(), s.end(), s.begin(), lower);
    return s;
}

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

bool symbol_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '$';
}

bool digit(char c) {
    return c >= '0' && c <= '9';
}

string_view trim(string_view s) {
    while (!s.empty() && blank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// The line without its comment: from the -c character, `//` where it is `/`, or `#` in the
// first column of the statement (which every GNU as target reads as a comment there).
string_view uncommented(string_view line, char comment_char) {
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"' && (i == 0 || line[i - 1] != '\\')) {
            quoted = !quoted;
        }
        if (quoted) {
            continue;
        }
        if (comment_char == '/' ? (c == '/' && i + 1 < line.size() && line[i + 1] == '/')
                                : (c == comment_char && c != '\0')) {
            return line.substr(0, i);
        }
        if (c == '/' && i + 1 < line.size() && line[i + 1] == '*') {
            return line.substr(0, i); // a C comment left by hand: nothing after it counts
        }
    }
    return line;
}

// One statement: its labels, mnemonic (lower case) and operands.
struct Statement {
    std::vector<string_view> labels;
    std::string mnemonic;
    std::vector<string_view> operands;
};

// Operands split at the commas outside brackets, braces and parentheses.
std::vector<string_view> split_operands(string_view text) {
    std::vector<string_view> out;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ',';
        if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if ((c == ')' || c == ']' || c == '}') && depth > 0) {
            --depth;
        } else if (c == ',' && depth == 0) {
            if (const string_view piece = trim(text.substr(start, i - start)); !piece.empty()) {
                out.push_back(piece);
            }
            start = i + 1;
        }
    }
    return out;
}

// The statements of a line, split at `;`, labels taken off the front of each.
std::vector<Statement> statements_of(string_view line, char comment_char) {
    std::vector<Statement> out;
    string_view rest = uncommented(line, comment_char);
    if (!trim(rest).empty() && trim(rest).front() == '#') {
        return out; // a line marker or a comment
    }
    while (!rest.empty()) {
        const std::size_t semi = rest.find(';');
        string_view piece = trim(rest.substr(0, semi));
        rest = semi == string_view::npos ? string_view() : rest.substr(semi + 1);
        Statement st;
        for (;;) {
            std::size_t n = 0;
            while (n < piece.size() && symbol_char(piece[n])) {
                ++n;
            }
            if (n == 0 || n >= piece.size() || piece[n] != ':' ||
                (n + 1 < piece.size() && piece[n + 1] == ':')) {
                break;
            }
            st.labels.push_back(piece.substr(0, n));
            piece = trim(piece.substr(n + 1));
        }
        std::size_t n = 0;
        while (n < piece.size() && !blank(piece[n])) {
            ++n;
        }
        st.mnemonic = lowered(piece.substr(0, n));
        st.operands = split_operands(trim(piece.substr(n)));
        if (!st.labels.empty() || !st.mnemonic.empty()) {
            out.push_back(std::move(st));
        }
    }
    return out;
}

// An x86 register by its 64-bit name: eax, ax and al are rax; r10d is r10.
std::string x86_full(std::string r) {
    static const std::array<std::array<string_view, 5>, 8> names{{
        {"rax", "eax", "ax", "al", "ah"},
        {"rbx", "ebx", "bx", "bl", "bh"},
        {"rcx", "ecx", "cx", "cl", "ch"},
        {"rdx", "edx", "dx", "dl", "dh"},
        {"rsi", "esi", "si", "sil", "rsi"},
        {"rdi", "edi", "di", "dil", "rdi"},
        {"rbp", "ebp", "bp", "bpl", "rbp"},
        {"rsp", "esp", "sp", "spl", "rsp"},
    }};
    for (const auto& row : names) {
        if (std::find(row.begin(), row.end(), r) != row.end()) {
            return std::string(row[0]);
        }
    }
    if (r.size() >= 3 && r[0] == 'r' && digit(r[1]) &&
        (r.back() == 'd' || r.back() == 'w' || r.back() == 'b')) {
        r.pop_back();
    }
    return r;
}

// A register operand, lower case, without `%` or `*`; AArch64 w registers as x registers,
// x86 registers by their 64-bit names.
std::string reg(string_view operand) {
    std::string r = lowered(trim(operand));
    r.erase(std::remove(r.begin(), r.end(), '*'), r.end());
    if (!r.empty() && r.front() == '%') {
        return x86_full(r.substr(1));
    }
    if (r.size() >= 2 && r.front() == 'w' && digit(r[1])) {
        r.front() = 'x';
    }
    return x86_full(r); // Intel syntax; the other architectures have none of these names
}

// An x86 register named without `%` (Intel syntax), by its 64-bit name.
bool is_intel_register(const std::string& r) {
    static const std::array<string_view, 8> names{"rax", "rbx", "rcx", "rdx",
                                                  "rsi", "rdi", "rbp", "rsp"};
    return std::find(names.begin(), names.end(), r) != names.end() ||
           (r.size() >= 2 && r.size() <= 3 && r[0] == 'r' &&
            std::all_of(r.begin() + 1, r.end(), digit) && std::stoi(r.substr(1)) >= 8 &&
            std::stoi(r.substr(1)) <= 15);
}

bool is_att(const Statement& st) {
    return std::any_of(st.operands.begin(), st.operands.end(), [](string_view o) {
        return o.find('%') != string_view::npos && o.find("%pcrel") == string_view::npos &&
               o.find("%hi") == string_view::npos && o.find("%lo") == string_view::npos;
    });
}

bool is_instruction(const Statement& st) {
    return !st.mnemonic.empty() && st.mnemonic.front() != '.' &&
           st.mnemonic.find('=') == std::string::npos;
}

// The register that an instruction writes, as far as the table shapes need: the last operand
// in AT&T syntax, the first elsewhere.
std::string destination(const Statement& st) {
    if (st.mnemonic == "cltq" || st.mnemonic == "cdqe") {
        return "rax";
    }
    if (st.operands.empty()) {
        return {};
    }
    return reg(is_att(st) ? st.operands.back() : st.operands.front());
}

bool starts_with(string_view s, string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// `.` standing alone in an expression: the location counter.
bool names_location_counter(string_view operand) {
    for (std::size_t i = 0; i < operand.size(); ++i) {
        if (operand[i] != '.') {
            continue;
        }
        const bool before = i > 0 && symbol_char(operand[i - 1]);
        const bool after = i + 1 < operand.size() && symbol_char(operand[i + 1]);
        if (!before && !after) {
            return true;
        }
    }
    return false;
}

// A number, or an expression of numbers alone: no symbol in it (`28+sym` names a symbol, as
// do the local labels `1f` and `2b`).
bool numeric(string_view operand) {
    operand = trim(operand);
    if (!operand.empty() && (operand.front() == '#' || operand.front() == '$')) {
        operand.remove_prefix(1);
    }
    bool number = false;
    for (std::size_t i = 0; i < operand.size();) {
        if (!symbol_char(operand[i])) {
            ++i; // an operator, a blank or a parenthesis
            continue;
        }
        if (!digit(operand[i])) {
            return false;
        }
        std::size_t end = i;
        while (end < operand.size() && symbol_char(operand[end])) {
            ++end;
        }
        const string_view token = operand.substr(i, end - i);
        if (token.size() >= 2 && (token.back() == 'f' || token.back() == 'b') &&
            std::all_of(token.begin(), token.end() - 1, digit)) {
            return false;
        }
        number = true;
        i = end;
    }
    return number;
}

// An instruction whose meaning depends on the distance to code or data that is not named by a
// label: `b .+8`, `adr x17, #16376`, `ldr r0, [pc, #4]`, `lea 8(%rip)`, `auipc t0, 0`.
bool fixed_offset(const Statement& st) {
    for (const string_view o : st.operands) {
        if (names_location_counter(o)) {
            return true;
        }
    }
    const std::string& m = st.mnemonic;
    if ((m == "adr" || m == "adrp" || m == "auipc") && st.operands.size() == 2 &&
        numeric(st.operands[1])) {
        return true;
    }
    for (const string_view o : st.operands) {
        const std::string l = lowered(o);
        // gcc's ARM switch, ldrls pc, [pc, rN, lsl #2] over a table of words: the kit keeps
        // trace points out of it.
        if (m == "ldrls" && !st.operands.empty() && reg(st.operands[0]) == "pc") {
            break;
        }
        if (starts_with(l, "[pc") || starts_with(l, "[r15")) {
            return l.find('#') != std::string::npos || l.find(',') == std::string::npos;
        }
        if (const std::size_t rip = l.find("(%rip)");
            rip != std::string::npos && rip > 0 && numeric(l.substr(0, rip))) {
            return true;
        }
    }
    if ((starts_with(m, "add") || starts_with(m, "sub")) && st.operands.size() == 3 &&
        !is_att(st) && (reg(st.operands[1]) == "pc" || reg(st.operands[1]) == "r15") &&
        numeric(st.operands[2])) {
        return true;
    }
    return false;
}

struct Line {
    std::vector<Statement> statements;
    std::size_t unit = 0;
};

struct Unit {
    bool guarded = false;
    bool has_code = false;
    bool pads = false; // `.org`, or a `.skip` of a size that is not a number
    // Its first and last lines: a unit's lines lie between them (a macro body may lie
    // inside another unit's).
    std::size_t first = static_cast<std::size_t>(-1);
    std::size_t last = 0;
};

bool is_shift(const Statement& st) {
    const std::string& m = st.mnemonic;
    return m == "slli" || m == "lsl" || m == "ubfiz" || m == "shl" || m == "sal" || m == "shlq" ||
           m == "salq" || m == "shll" || m == "imul" || m == "imulq";
}

// An address taken relative to pc: adr, adrp's add, lla, la, auipc's addi, lea of (%rip).
bool is_address(const Statement& st) {
    const std::string& m = st.mnemonic;
    if (m == "adr" || m == "adrp" || m == "lla" || m == "la" || m == "auipc") {
        return true;
    }
    return std::any_of(st.operands.begin(), st.operands.end(), [](string_view o) {
        const std::string l = lowered(o);
        return l.find(":lo12:") != std::string::npos || l.find("%pcrel_lo") != std::string::npos ||
               l.find("(%rip)") != std::string::npos || l.find("[rip") != std::string::npos;
    });
}

// A load from memory: what a table of offsets gives.
bool is_load(const Statement& st) {
    const std::string& m = st.mnemonic;
    static const std::array<string_view, 9> riscv{"lb",  "lh",  "lw",   "ld",  "lbu",
                                                  "lhu", "lwu", "c.lw", "c.ld"};
    if (starts_with(m, "ld") || std::find(riscv.begin(), riscv.end(), m) != riscv.end()) {
        return true;
    }
    if (!starts_with(m, "mov") || st.operands.size() != 2) {
        return false;
    }
    return is_att(st) ? st.operands.front().find('(') != string_view::npos
                      : st.operands.back().find('[') != string_view::npos; // Intel syntax
}

// The register that an instruction copies or extends into its destination, or empty:
// sext.w, mv, cltq, movslq %eax, %rax, sxtw, mov x1, x2.
std::string copied_from(const Statement& st) {
    const std::string& m = st.mnemonic;
    if (m == "cltq" || m == "cdqe") {
        return "rax";
    }
    static const std::array<string_view, 17> copies{
        "sext.w", "zext.w", "mv",   "sxtw",   "uxtw",   "sxtb",   "sxth",   "uxtb",  "uxth",
        "mov",    "movq",   "movl", "movslq", "movsxd", "movzbl", "movzwl", "movsbl"};
    if (std::find(copies.begin(), copies.end(), m) == copies.end() || st.operands.size() != 2) {
        return {};
    }
    const string_view source = is_att(st) ? st.operands[0] : st.operands[1];
    if (source.find_first_of("([#$=") != string_view::npos || numeric(source)) {
        return {};
    }
    return reg(source);
}

bool shifted_register(string_view operand) {
    const std::string l = lowered(trim(operand));
    return starts_with(l, "lsl") || starts_with(l, "uxtw") || starts_with(l, "uxtx");
}

class Planner {
  public:
    Planner(std::string_view text, char comment_char, arch::Families families)
        : comment_char_(comment_char), families_(families) {
        split(text);
    }

    GuardPlan plan() {
        find_units();
        find_shapes();
        propagate();
        GuardPlan out{std::vector<bool>(lines_.size(), false),
                      std::vector<GuardNote>(lines_.size(), GuardNote::none)};
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            out.untraced[i] = switched_off_[i] || units_[lines_[i].unit].guarded;
        }
        if (families_.has(arch::Family::aarch64)) {
            find_signed_tables(out.notes);
        }
        return out;
    }

  private:
    void split(string_view text) {
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == string_view::npos) {
                end = text.size();
            }
            raw_.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        lines_.resize(raw_.size());
        switched_off_.assign(raw_.size(), false);
        bool off = false;
        for (std::size_t i = 0; i < raw_.size(); ++i) {
            const GuardSwitch s = guard_switch(raw_[i], comment_char_);
            if (s == GuardSwitch::off) {
                off = true;
            }
            switched_off_[i] = off;
            if (s == GuardSwitch::on) {
                off = false;
            }
            lines_[i].statements = statements_of(raw_[i], comment_char_);
        }
    }

    // Units: the code between the directives that begin or end a function or change the
    // section; a macro body is a unit of its own.
    void find_units() {
        units_.emplace_back();
        std::size_t current = 0;
        std::vector<std::size_t> outer;
        std::vector<std::string> sections{".text"};
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            for (const Statement& st : lines_[i].statements) {
                const std::string& m = st.mnemonic;
                const string_view first = st.operands.empty() ? string_view() : st.operands[0];
                if (m == ".macro" && !first.empty()) {
                    outer.push_back(current);
                    current = new_unit();
                    std::string name = lowered(first);
                    name = name.substr(0, name.find_first_of(" \t"));
                    macros_[name] = current;
                } else if ((m == ".endm" || m == ".endmacro") && !outer.empty()) {
                    place_line(i, current);
                    current = outer.back();
                    outer.pop_back();
                    continue;
                } else if (outer.empty() && ends_unit(m) && units_[current].has_code) {
                    current = new_unit(); // labels before .cfi_startproc stay with their code
                }
                if (m == ".section" || m == ".pushsection") {
                    if (m == ".section") {
                        sections.back() = lowered(first);
                    } else {
                        sections.push_back(lowered(first));
                    }
                } else if (m == ".popsection" && sections.size() > 1) {
                    sections.pop_back();
                } else if (m == ".text" || m == ".data" || m == ".bss") {
                    sections.back() = m;
                }
                if (is_instruction(st)) {
                    units_[current].has_code = true;
                }
                if ((m == ".org") ||
                    ((m == ".skip" || m == ".space" || m == ".fill" || m == ".zero") &&
                     !st.operands.empty() && !numeric(st.operands[0]))) {
                    units_[current].pads = true;
                }
                if (!sections.empty() && narrow_data(st) && unwind_or_debug(sections.back())) {
                    pin_symbols(st, i);
                }
            }
            place_line(i, current);
        }
    }

    void place_line(std::size_t line, std::size_t unit) {
        lines_[line].unit = unit;
        units_[unit].first = std::min(units_[unit].first, line);
        units_[unit].last = std::max(units_[unit].last, line);
    }

    std::size_t new_unit() {
        units_.emplace_back();
        return units_.size() - 1;
    }

    static bool ends_unit(const std::string& m) {
        static const std::array<string_view, 15> names{
            ".cfi_startproc", ".cfi_endproc", ".size",       ".type", ".func",
            ".endfunc",       ".fnstart",     ".fnend",      ".text", ".data",
            ".bss",           ".section",     ".subsection", ".ent",  ".end"};
        return std::find(names.begin(), names.end(), m) != names.end();
    }

    static bool unwind_or_debug(const std::string& section) {
        const std::string s = section.substr(0, section.find_first_of(", \t"));
        const string_view name = trim(string_view(s));
        const string_view bare =
            name.size() >= 2 && name.front() == '"' ? name.substr(1, name.size() - 2) : name;
        return starts_with(bare, ".eh_frame") || starts_with(bare, ".debug_");
    }

    // Fields of one or two bytes, where a label difference that grows with the code no longer
    // fits, or spills silently into the bits beside it (DW_CFA_advance_loc).
    static bool narrow_data(const Statement& st) {
        static const std::array<string_view, 7> names{".byte",  ".2byte", ".short", ".hword",
                                                      ".value", ".half",  ".dc.b"};
        return std::find(names.begin(), names.end(), st.mnemonic) != names.end();
    }

    // The labels of an expression, to be found where they are defined.
    void pin_symbols(const Statement& st, std::size_t line) {
        for (const string_view o : st.operands) {
            std::size_t i = 0;
            while (i < o.size()) {
                if (!symbol_char(o[i])) {
                    ++i;
                    continue;
                }
                std::size_t n = i;
                while (n < o.size() && symbol_char(o[n])) {
                    ++n;
                }
                const string_view word = o.substr(i, n - i);
                if (!digit(word.front()) || is_numeric_reference(word)) {
                    pins_.push_back({std::string(word), line});
                }
                i = n;
            }
        }
    }

    static bool is_numeric_reference(string_view word) {
        return word.size() >= 2 && (word.back() == 'f' || word.back() == 'b') &&
               std::all_of(word.begin(), word.end() - 1, digit);
    }

    struct Place {
        std::size_t line;
        std::size_t index;
        const Statement& statement(const std::vector<Line>& lines) const {
            return lines[line].statements[index];
        }
    };

    // The last statement before `at` (within its unit) that writes `r`.
    std::optional<Place> definition(Place at, const std::string& r) const {
        const std::size_t unit = lines_[at.line].unit;
        for (std::size_t i = at.line + 1; i-- > units_[unit].first;) {
            if (lines_[i].unit != unit) {
                continue;
            }
            const auto& sts = lines_[i].statements;
            for (std::size_t k = i == at.line ? at.index : sts.size(); k-- > 0;) {
                if (is_instruction(sts[k]) && destination(sts[k]) == r) {
                    return Place{i, k};
                }
            }
        }
        return std::nullopt;
    }

    // A register computed as a base plus a scaled index: the target of a jump into code.
    bool scaled_sum(Place at) const {
        const Statement& def = at.statement(lines_);
        const std::string& m = def.mnemonic;
        const bool x86 = families_.has(arch::Family::x86);
        if (families_.has(arch::Family::riscv) &&
            (m == "sh1add" || m == "sh2add" || m == "sh3add" || m == "sh1add.uw" ||
             m == "sh2add.uw" || m == "sh3add.uw")) {
            return true;
        }
        if (x86 && starts_with(m, "lea") && !is_att(def) && def.operands.size() == 2) {
            // Intel syntax: lea r11, [r11 + rdi*8]
            const std::string src = lowered(def.operands[1]);
            return src.find('[') != std::string::npos && src.find("rip") == std::string::npos &&
                   (src.find('*') != std::string::npos || src.find('+') != std::string::npos);
        }
        if (x86 && starts_with(m, "lea") && is_att(def) && !def.operands.empty()) {
            // (base, index, scale) or (, index, scale): an index, whatever the scale
            const string_view src = def.operands.front();
            const std::size_t open = src.find('(');
            return open != string_view::npos && src.find(',', open) != string_view::npos;
        }
        if (!starts_with(m, "add")) {
            return false;
        }
        if (def.operands.size() == 4 && !is_att(def) && !numeric(def.operands[2]) &&
            shifted_register(def.operands[3])) {
            return true;
        }
        // add r, a, b (or add %a, %b): a code address plus an index that was computed, not
        // loaded (a table of offsets is data, and trace points do not move it); or an index
        // that was shifted.
        bool address = false;
        bool loaded = false;
        // the sources: all but the destination of a three-operand add; both of a two-operand
        // one (AT&T, Intel, Thumb's add r3, r2), which adds to its destination
        const std::size_t first = is_att(def) || def.operands.size() == 2 ? 0 : 1;
        for (std::size_t k = first; k < def.operands.size(); ++k) {
            auto src = definition(at, reg(def.operands[k]));
            // through copies and extensions, to where the value was made
            for (int depth = 0; src && depth < 4; ++depth) {
                const std::string from = copied_from(src->statement(lines_));
                if (from.empty()) {
                    break;
                }
                src = definition(*src, from);
            }
            if (!src) {
                continue;
            }
            const Statement& s = src->statement(lines_);
            if (is_shift(s)) {
                return true;
            }
            if (is_address(s)) {
                address = true;
            } else if (is_load(s)) {
                loaded = true;
            }
        }
        return address && !loaded;
    }

    // Whether statement `k` of `line` jumps into code at a fixed stride.
    bool code_table_jump(std::size_t line, std::size_t k) {
        const Statement& st = lines_[line].statements[k];
        const std::string& m = st.mnemonic;
        const auto& ops = st.operands;
        // Each architecture's indirect jumps: br, bx, jr and jalr, jmp, a write to pc.
        const bool aarch64 = families_.has(arch::Family::aarch64);
        const bool arm = families_.has(arch::Family::arm);
        const bool riscv = families_.has(arch::Family::riscv);
        const bool x86 = families_.has(arch::Family::x86);
        std::string target;
        if (aarch64 && m == "br" && ops.size() == 1) {
            target = reg(ops[0]);
        } else if (arm && (m == "bx" || starts_with(m, "bx")) && ops.size() == 1 &&
                   reg(ops[0]) != "lr") {
            target = reg(ops[0]);
        } else if (riscv && m == "jr" && ops.size() == 1 && reg(ops[0]) != "ra") {
            target = reg(ops[0]);
        } else if (riscv && m == "jalr" && ops.size() == 1) {
            target = reg(ops[0]);
        } else if (riscv && ((m == "jalr" && ops.size() >= 2 &&
                              (reg(ops[0]) == "zero" || reg(ops[0]) == "x0")) ||
                             (m == "jr" && ops.size() == 2))) {
            // jalr zero, 0(t0), jalr x0, t0, 0, jr t0, 0: the register, inside () or not
            string_view o = m == "jr" ? ops[0] : ops[1];
            if (const std::size_t open = o.find('('); open != string_view::npos) {
                o = o.substr(open + 1, o.find(')') - open - 1);
            }
            target = reg(o);
        } else if (x86 && (m == "jmp" || m == "jmpq" || m == "notrack") && ops.size() == 1) {
            string_view o = trim(ops[0]);
            o = o.substr(std::min(o.size(), o.find_last_of(" \t") + 1)); // notrack jmp *%rax
            if (!o.empty() && o.front() == '*' && o.find('(') == string_view::npos) {
                target = reg(o);
            } else if (is_intel_register(reg(o))) {
                target = reg(o); // Intel syntax: jmp r11
            }
        } else if (arm && (starts_with(m, "add") || starts_with(m, "mov")) && !ops.empty() &&
                   !is_att(st) && (reg(ops[0]) == "pc" || reg(ops[0]) == "r15")) {
            if (starts_with(m, "add") && ops.size() == 4 && shifted_register(ops[3])) {
                // gcc's ARM switch, addls pc, pc, rN, lsl #2 over a table of b: the kit keeps
                // trace points out of it.
                const bool kit_table =
                    m == "addls" && reg(ops[1]) == "pc" && lowered(trim(ops[3])) == "lsl #2";
                return !kit_table;
            }
            if (starts_with(m, "mov") && ops.size() == 2) {
                target = reg(ops[1]);
            }
        }
        if (target.empty() || target.front() == '(') {
            return false;
        }
        const auto def = definition(Place{line, k}, target);
        return def && scaled_sum(*def);
    }

    void find_shapes() {
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            Unit& unit = units_[lines_[i].unit];
            const auto& sts = lines_[i].statements;
            for (std::size_t k = 0; k < sts.size(); ++k) {
                if (!is_instruction(sts[k])) {
                    continue;
                }
                if (fixed_offset(sts[k]) || code_table_jump(i, k)) {
                    unit.guarded = true;
                    pin_addresses(i);
                }
            }
        }
        for (Unit& unit : units_) {
            unit.guarded = unit.guarded || (unit.pads && unit.has_code);
        }
        for (const auto& [name, line] : pins_) {
            if (const std::size_t def = label_line(name, line); def != NONE) {
                units_[lines_[def].unit].guarded = true;
            }
        }
    }

    // The labels that the unit of `line` takes the address of: the table may lie in another.
    void pin_addresses(std::size_t line) {
        const std::size_t unit = lines_[line].unit;
        for (std::size_t i = units_[unit].first; i <= units_[unit].last; ++i) {
            if (lines_[i].unit != unit) {
                continue;
            }
            for (const Statement& st : lines_[i].statements) {
                const std::string& m = st.mnemonic;
                if ((m == "adr" || m == "adrp" || m == "lla" || m == "la" ||
                     starts_with(m, "lea")) &&
                    st.operands.size() == 2) {
                    const string_view o = is_att(st) ? st.operands[0] : st.operands[1];
                    std::size_t n = 0;
                    while (n < o.size() && symbol_char(o[n])) {
                        ++n;
                    }
                    if (n != 0) {
                        pins_.push_back({std::string(o.substr(0, n)), i});
                    }
                }
            }
        }
    }

    // gcc's AArch64 switch tables: adr xA, BASE; add xB, xA, wC, sxtb #2 (sxth); br xB, with
    // entries .byte (.Lcase - BASE) / 4 in a data section. Only a table whose entries are all
    // found here is checked; the kit refuses the others.
    void find_signed_tables(std::vector<GuardNote>& notes) const {
        struct Table {
            std::string base;
            GuardNote entry;
            std::size_t jump;
        };
        std::vector<Table> tables;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            const auto& sts = lines_[i].statements;
            for (std::size_t k = 0; k < sts.size(); ++k) {
                const Statement& st = sts[k];
                if (st.mnemonic != "add" || st.operands.size() != 4) {
                    continue;
                }
                const std::string extend = lowered(trim(st.operands[3]));
                const bool bytes = starts_with(extend, "sxtb");
                if (!bytes && !starts_with(extend, "sxth")) {
                    continue;
                }
                const auto base = definition(Place{i, k}, reg(st.operands[1]));
                if (!base || base->statement(lines_).mnemonic != "adr") {
                    continue;
                }
                const Statement& adr = base->statement(lines_);
                // the br of the sum, on one of the next two instruction lines
                for (std::size_t j = i + 1; j < lines_.size() && j <= i + 3; ++j) {
                    for (const Statement& next : lines_[j].statements) {
                        if (next.mnemonic == "br" && next.operands.size() == 1 &&
                            reg(next.operands[0]) == destination(st)) {
                            tables.push_back({std::string(trim(adr.operands[1])),
                                              bytes ? GuardNote::byte_entry : GuardNote::half_entry,
                                              j});
                        }
                    }
                }
            }
        }
        for (const Table& table : tables) {
            bool found = false;
            for (std::size_t i = 0; i < lines_.size(); ++i) {
                for (const Statement& st : lines_[i].statements) {
                    const bool entry = table.entry == GuardNote::byte_entry
                                           ? st.mnemonic == ".byte"
                                           : (st.mnemonic == ".2byte" || st.mnemonic == ".hword" ||
                                              st.mnemonic == ".short");
                    if (entry && st.operands.size() == 1 && names(st.operands[0], table.base)) {
                        notes[i] = table.entry;
                        found = true;
                    }
                }
            }
            if (found) {
                notes[table.jump] = GuardNote::checked_table_jump;
            }
        }
    }

    // Whether `expression` names the symbol `name` as a whole word.
    static bool names(string_view expression, string_view name) {
        for (std::size_t at = expression.find(name); at != string_view::npos;
             at = expression.find(name, at + 1)) {
            const bool before = at > 0 && symbol_char(expression[at - 1]);
            const std::size_t end = at + name.size();
            const bool after = end < expression.size() && symbol_char(expression[end]);
            if (!before && !after) {
                return true;
            }
        }
        return false;
    }

    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

    // Where a label is defined; `1f` and `1b` from the line that names them.
    std::size_t label_line(const std::string& name, std::size_t from) {
        if (is_numeric_reference(name)) {
            const string_view base = string_view(name).substr(0, name.size() - 1);
            if (name.back() == 'f') {
                for (std::size_t i = from + 1; i < lines_.size(); ++i) {
                    if (defines(i, base)) {
                        return i;
                    }
                }
            } else {
                for (std::size_t i = from + 1; i-- > 0;) {
                    if (defines(i, base)) {
                        return i;
                    }
                }
            }
            return NONE;
        }
        if (labels_.empty()) {
            for (std::size_t i = 0; i < lines_.size(); ++i) {
                for (const Statement& st : lines_[i].statements) {
                    for (const string_view l : st.labels) {
                        labels_.emplace(std::string(l), i);
                    }
                }
            }
        }
        const auto found = labels_.find(name);
        return found == labels_.end() ? NONE : found->second;
    }

    bool defines(std::size_t line, string_view label) const {
        for (const Statement& st : lines_[line].statements) {
            if (std::find(st.labels.begin(), st.labels.end(), label) != st.labels.end()) {
                return true;
            }
        }
        return false;
    }

    // A guarded unit keeps the macros it invokes untraced, and a guarded macro the units that
    // invoke it: its code is theirs.
    void propagate() {
        bool changed = true;
        while (changed) {
            changed = false;
            for (std::size_t i = 0; i < lines_.size(); ++i) {
                for (const Statement& st : lines_[i].statements) {
                    const auto found = macros_.find(st.mnemonic);
                    if (found == macros_.end()) {
                        continue;
                    }
                    Unit& caller = units_[lines_[i].unit];
                    Unit& body = units_[found->second];
                    if (caller.guarded != body.guarded) {
                        caller.guarded = body.guarded = true;
                        changed = true;
                    }
                }
            }
        }
    }

    char comment_char_;
    arch::Families families_;
    std::vector<string_view> raw_;
    std::vector<Line> lines_;
    std::vector<bool> switched_off_;
    std::vector<Unit> units_;
    std::unordered_map<std::string, std::size_t> macros_;
    std::unordered_map<std::string, std::size_t> labels_;
    std::vector<std::pair<std::string, std::size_t>> pins_;
};

} // namespace

GuardSwitch guard_switch(std::string_view line, char comment_char) {
    string_view s = trim(line);
    if (starts_with(s, "//")) {
        s.remove_prefix(2);
    } else if (!s.empty() &&
               (s.front() == '#' || (comment_char != '\0' && s.front() == comment_char) ||
                s.front() == '@' || s.front() == ';')) {
        s.remove_prefix(1);
    } else {
        return GuardSwitch::none;
    }
    s = trim(s);
    if (!starts_with(s, "tlac:")) {
        return GuardSwitch::none;
    }
    s = trim(s.substr(5));
    if (s == "off") {
        return GuardSwitch::off;
    }
    if (s == "on") {
        return GuardSwitch::on;
    }
    return GuardSwitch::none;
}

GuardPlan guard_plan(std::string_view text, char comment_char,
                     const arch::Architecture* architecture) {
    return Planner(text, comment_char, arch::Families::of(architecture)).plan();
}

std::string_view entry_operand(std::string_view line) {
    const std::size_t start = line.find_first_of(" \t", line.find_first_not_of(" \t"));
    if (start == std::string_view::npos) {
        return {};
    }
    string_view rest = line.substr(start);
    const std::size_t comment = std::min(rest.find("//"), rest.find("/*"));
    return trim(rest.substr(0, comment));
}

bool starts_section(std::string_view text) {
    for (const std::string_view directive : {".section", ".pushsection", ".popsection", ".previous",
                                             ".subsection", ".text", ".data", ".bss"}) {
        if (text.starts_with(directive) &&
            (text.size() == directive.size() || text[directive.size()] == ' ' ||
             text[directive.size()] == '\t' || text[directive.size()] == ';'))
            return true;
    }
    return false;
}

} // namespace tlac
