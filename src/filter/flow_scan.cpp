#include "flow_scan.hpp"

#include "block_rules.hpp"
#include "flow_solve.hpp"
#include "scan_words.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tlac {

namespace {

using scan::is_blank;
using scan::one_of;
using scan::trim;

bool starts_name(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$';
}
bool in_name(char c) {
    return starts_name(c) || std::isdigit(static_cast<unsigned char>(c));
}

// The name at the start of `text`, or empty.
std::string_view name_at(std::string_view text) {
    std::size_t end = 0;
    if (end < text.size() && starts_name(text[end]))
        while (end < text.size() && in_name(text[end]))
            ++end;
    return text.substr(0, end);
}

// The text up to a comment, with strings kept whole.
std::string_view code_of(std::string_view line, char comment_char) {
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == comment_char || (c == '/' && i + 1 < line.size() && line[i + 1] == '/')) {
            return line.substr(0, i);
        }
    }
    return line;
}

// Every name in `text` outside strings; `separated` set where a `;` starts another statement.
template <typename Sink>
void names_in(std::string_view text, Sink&& sink, bool* separated = nullptr) {
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ';' && separated)
            *separated = true;
        if (text[i] == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\')
                    ++i;
            ++i;
        } else if (starts_name(text[i]) && (i == 0 || !in_name(text[i - 1]))) {
            const std::string_view name = name_at(text.substr(i));
            sink(name);
            i += name.size();
        } else {
            ++i;
        }
    }
}

std::string lower(std::string_view word) {
    std::string out(word);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool is_prefix(std::string_view word) {
    return one_of(word,
                  {"lock",   "rep",    "repe",   "repz", "repne",    "repnz",   "notrack", "bnd",
                   "data16", "data32", "addr32", "rex",  "rex64",    "rex.w",   "cs",      "ds",
                   "es",     "fs",     "gs",     "ss",   "xacquire", "xrelease"});
}

// BASE, or BASE with one AT&T size suffix.
bool sized(std::string_view word, std::string_view base) {
    return word == base || (word.size() == base.size() + 1 && word.substr(0, base.size()) == base &&
                            one_of(word.substr(base.size()), {"b", "w", "l", "q"}));
}

// Writes all six status flags and reads none.
bool kills_flags(std::string_view m) {
    for (const std::string_view base :
         {"add", "sub", "cmp", "and", "or", "xor", "test", "neg", "xadd", "cmpxchg", "popcnt"})
        if (sized(m, base))
            return true;
    return one_of(m, {"ptest", "vptest", "comiss", "comisd", "ucomiss", "ucomisd", "vcomiss",
                      "vcomisd", "vucomiss", "vucomisd", "popf", "popfq", "popfw", "popfl"});
}

// May read a status flag.
bool reads_flags(std::string_view m) {
    for (const std::string_view start :
         {"set", "cmov", "fcmov", "adc", "sbb", "rcl", "rcr", "pushf", "loop", "adox"})
        if (m.substr(0, start.size()) == start)
            return true;
    return one_of(m, {"lahf", "cmc", "into", "salc", "syscall", "sysenter", "int", "int1", "int3",
                      "hlt", "ud2", "ud0", "ud1"});
}

bool data_directive(std::string_view d) {
    return one_of(d, {".byte",   ".word",    ".short",  ".value", ".hword",  ".long",  ".int",
                      ".quad",   ".octa",    ".inst",   ".2byte", ".4byte",  ".8byte", ".ascii",
                      ".asciz",  ".string",  ".zero",   ".skip",  ".space",  ".fill",  ".dc",
                      ".dc.b",   ".dc.w",    ".dc.l",   ".dc.a",  ".single", ".float", ".double",
                      ".incbin", ".sleb128", ".uleb128"});
}

// Directives after which the text alone no longer tells what is code.
bool opaque_directive(std::string_view d) {
    return one_of(d, {".macro",  ".include",      ".irp",    ".irpc",   ".rept", ".altmacro",
                      ".purgem", ".if",           ".ifdef",  ".ifndef", ".ifc",  ".ifnc",
                      ".ifeq",   ".ifne",         ".ifb",    ".ifnb",   ".else", ".elseif",
                      ".endif",  ".intel_syntax", ".code16", ".code32"});
}

constexpr int UNKNOWN = -1; // a successor that may read the flags
constexpr int DEAD = -2;    // a successor known to leave them dead (the psABI)

// What an instruction does to the flow of control.
enum class Kind { straight, jump, branch, call, ret, other };

struct Instruction {
    std::size_t line;
    int section;
    bool real;               // an instruction, not data in a code section
    bool reads;              // may read the flags
    bool kills;              // writes them all first
    bool falls;              // may go on to the next instruction of its section
    bool anywhere = false;   // an indirect jump: to places unknown
    std::string_view target; // a direct jump's or branch's target
    Kind kind = Kind::straight;
    bool clean = false;           // the target is the whole operand: no offset, no expression
    std::string_view callee = {}; // a direct call's target, a name alone (x86-64)
    bool plain_return = false;    // ret: back to the caller, as a call left it (x86-64)
    int next = UNKNOWN;
    int jump = UNKNOWN;
};

struct Sections {
    struct Section {
        std::string name;
        bool code;
        bool debug;
    };
    std::vector<Section> all;
    std::unordered_map<std::string, int> by_name;
    int current;
    int previous;
    std::vector<int> stack;

    Sections() : current(named(".text", "")), previous(current) {}

    int named(std::string_view name, std::string_view flags) {
        auto known = by_name.find(std::string(name));
        if (known != by_name.end())
            return known->second;
        const bool code = name == ".text" || name.substr(0, 6) == ".text." || name == ".init" ||
                          name == ".fini" || flags.find('x') != std::string_view::npos;
        const bool debug = name.substr(0, 6) == ".debug" || name.substr(0, 7) == ".zdebug";
        all.push_back({std::string(name), code, debug});
        by_name.emplace(std::string(name), static_cast<int>(all.size() - 1));
        return static_cast<int>(all.size() - 1);
    }
    void go(int section) {
        previous = current;
        current = section;
    }
    // A section directive: true where it was one.
    bool take(std::string_view directive, std::string_view operands) {
        if (one_of(directive, {".text", ".data", ".bss"})) {
            go(named(directive, ""));
            return true;
        }
        if (directive == ".section" || directive == ".pushsection") {
            std::string_view name = trim(operands.substr(0, operands.find(',')));
            if (name.size() >= 2 && name.front() == '"')
                name = name.substr(1, name.size() - 2);
            std::string_view flags;
            if (const auto comma = operands.find(','); comma != std::string_view::npos) {
                flags = trim(operands.substr(comma + 1));
                flags = flags.substr(0, flags.find(','));
            }
            if (directive == ".pushsection")
                stack.push_back(current);
            go(named(name, flags));
            return true;
        }
        if (directive == ".popsection") {
            if (!stack.empty()) {
                go(stack.back());
                stack.pop_back();
            }
            return true;
        }
        if (directive == ".previous") {
            go(previous);
            return true;
        }
        return false;
    }
};

// The whole file read once: its labels, what refers to them, and its instructions.
struct Parse {
    std::vector<std::uint8_t> facts;
    std::vector<std::vector<std::string_view>> labels_of; // by line
    std::unordered_set<std::string_view> referenced;
    // Named otherwise than as the whole operand of a direct jump or branch: by data, by an
    // instruction that computes with it, in an expression.
    std::unordered_set<std::string_view> named_otherwise;
    std::unordered_map<std::string_view, int> label_at; // label -> instruction
    // Every definition of a label (a numeric one may have many) and its instruction.
    std::vector<std::pair<std::string_view, int>> label_sites;
    std::vector<Instruction> code;
    // Jump tables: a table in a data section right after an indirect jump, its entries the
    // labels that jump goes to (.long or .word .Lcase-.Ltable, .quad .Lcase), as gcc writes a
    // switch.
    struct Table {
        int jump;
        std::string_view label;
        std::vector<std::string_view> entries;
    };
    std::vector<Table> tables;
    // Names that another file's definition may replace at link time (.weak).
    std::unordered_set<std::string_view> weak;
    bool opaque = false;
    bool unplanned = false; // no graph of the file's blocks can be trusted
};

// The label that a jump table's entry names, or empty where the line is no entry of `table`.
std::string_view table_entry(std::string_view directive, std::string_view operands,
                             std::string_view table) {
    if (directive == ".quad")
        return name_at(operands) == operands ? operands : std::string_view();
    // RISC-V's gcc writes the offsets as .word, which is 32 bits there.
    if (directive != ".long" && directive != ".word")
        return {};
    const std::size_t minus = operands.find('-');
    if (minus == std::string_view::npos || trim(operands.substr(minus + 1)) != table)
        return {};
    const std::string_view entry = trim(operands.substr(0, minus));
    return name_at(entry) == entry ? entry : std::string_view();
}

// The last operand, where a branch names its target (cbz x0, .L3; beq a0, a1, .L3).
std::string_view last_operand(std::string_view operands) {
    const std::size_t comma = operands.rfind(',');
    return trim(comma == std::string_view::npos ? operands : operands.substr(comma + 1));
}

// AArch64's b.COND, written with or without the dot (beq as b.eq).
bool condition_branch(std::string_view m) {
    if (m.size() < 3 || m.front() != 'b')
        return false;
    const std::string_view condition = m.substr(m[1] == '.' ? 2 : 1);
    return one_of(condition, {"eq", "ne", "cs", "hs", "cc", "lo", "mi", "pl", "vs", "vc", "hi",
                              "ls", "ge", "lt", "gt", "le", "al", "nv"});
}

bool zero_register(std::string_view operand) {
    return operand == "zero" || operand == "x0";
}

// How an AArch64 or RISC-V 64 instruction moves control. A direct jump or branch is clean
// only where its target is a name alone; any other target (1f, .+8, an expression) ends the
// block as an unknown instruction does, so that no arc and no sum rests on it.
// A direct jump or branch to `target`: one to a name alone is an arc of the file's graph,
// anything else (an offset, an expression) leaves for a place unknown and falls on.
void take_direct(Instruction& in, Kind kind, std::string_view target) {
    in.kind = kind;
    in.falls = kind == Kind::branch;
    if (!target.empty() && name_at(target) == target) {
        in.target = target;
        in.clean = true;
    } else {
        in.kind = Kind::other;
        in.falls = true;
    }
}

void classify_risc(Instruction& in, std::string_view m, std::string_view operands,
                   std::string_view line, const ScanSettings& settings) {
    const bool aarch64 = settings.architecture->family == arch::Family::aarch64;
    const auto indirect_jump = [&] {
        in.kind = Kind::jump;
        in.falls = false;
        in.anywhere = true;
    };
    const auto returns = [&] {
        in.kind = Kind::ret;
        in.falls = false;
    };
    if (aarch64) {
        if (m == "b")
            take_direct(in, Kind::jump, operands);
        else if (condition_branch(m) || one_of(m, {"cbz", "cbnz", "tbz", "tbnz"}))
            take_direct(in, Kind::branch, last_operand(operands));
        else if (m == "br")
            indirect_jump();
        else if (one_of(m, {"bl", "blr", "blraa", "blraaz", "blrab", "blrabz"}))
            in.kind = Kind::call;
        else if (one_of(m, {"ret", "retaa", "retab", "eret", "eretaa", "eretab"}))
            returns();
        else
            in.kind = is_straight_line(line, settings.comment_char, settings.architecture)
                          ? Kind::straight
                          : Kind::other;
        return;
    }
    const std::size_t commas =
        static_cast<std::size_t>(std::count(operands.begin(), operands.end(), ','));
    const std::string_view first = trim(operands.substr(0, operands.find(',')));
    if (one_of(m, {"j", "c.j", "tail"}) || (m == "jal" && commas == 1 && zero_register(first)))
        take_direct(in, Kind::jump, last_operand(operands));
    else if (one_of(m, {"beq", "bne", "blt", "bge", "bltu", "bgeu", "bgt", "ble", "bgtu", "bleu",
                        "beqz", "bnez", "blez", "bgez", "bltz", "bgtz", "c.beqz", "c.bnez"}))
        take_direct(in, Kind::branch, last_operand(operands));
    else if (one_of(m, {"jr", "c.jr"}) && one_of(first, {"ra", "x1"}))
        returns(); // gcc's return at -O0: no jump through a table
    else if (one_of(m, {"jr", "c.jr"}) || (m == "jalr" && commas >= 1 && zero_register(first)))
        indirect_jump();
    else if (one_of(m, {"call", "jal", "c.jal", "jalr", "c.jalr"}))
        in.kind = Kind::call;
    else if (one_of(m, {"ret", "mret", "sret", "uret"}))
        returns();
    else
        in.kind = is_straight_line(line, settings.comment_char, settings.architecture)
                      ? Kind::straight
                      : Kind::other;
}

// ARM's condition codes, as the suffix of a mnemonic; al is always.
bool arm_condition(std::string_view c) {
    return one_of(c, {"eq", "ne", "cs", "hs", "cc", "lo", "mi", "pl", "vs", "vc", "hi", "ls", "ge",
                      "lt", "gt", "le", "al"});
}

// 0 where `m` is not BASE, 1 where it is BASE run always, 2 where BASE with a condition.
int arm_form(std::string_view m, std::string_view base) {
    if (m.substr(0, base.size()) != base)
        return 0;
    const std::string_view rest = m.substr(base.size());
    if (rest.empty() || rest == "al")
        return 1;
    return arm_condition(rest) ? 2 : 0;
}

// Whether `text` names pc, as r15 too, in any case.
bool arm_names_pc(std::string_view text) {
    bool pc = false;
    names_in(text, [&](std::string_view name) { pc = pc || one_of(lower(name), {"pc", "r15"}); });
    return pc;
}

// The register list of an ldm or pop: the text between braces, or empty.
std::string_view register_list(std::string_view operands) {
    const std::size_t open = operands.find('{');
    const std::size_t close = operands.find('}');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return {};
    return operands.substr(open + 1, close - open - 1);
}

// An ldm's form: 1 or 2 as arm_form where it is ldm, ldmia or ldmfd with or without a
// condition (unified ldmiaeq, divided ldmeqia), else 0.
int arm_ldm(std::string_view m) {
    if (m.substr(0, 3) != "ldm")
        return 0;
    std::string_view rest = m.substr(3);
    for (const std::string_view mode : {"ia", "fd"})
        if (rest.substr(0, 2) == mode)
            rest.remove_prefix(2);
        else if (rest.size() == 4 && rest.substr(2) == mode)
            rest.remove_suffix(2);
    if (rest.empty() || rest == "al")
        return 1;
    return arm_condition(rest) ? 2 : 0;
}

// How a 32-bit ARM instruction (ARM or Thumb state) moves control. A conditional return is a
// conditional exit: a branch to places unknown that falls through otherwise; inside an IT
// block every conditional instruction carries its condition, so the same holds there, and
// any other conditional instruction runs on in line. An instruction that writes pc in any
// other way ends its block as an unknown one does. False where the kit keeps no trace point
// where tlac put one (the entries of an ARM-state table after addls pc or ldrls pc): then
// the file gets no records.
bool classify_arm(Instruction& in, std::string_view m, std::string_view operands,
                  std::string_view line, const ScanSettings& settings) {
    std::string_view base = m;
    if (base.ends_with(".w") || base.ends_with(".n"))
        base.remove_suffix(2);
    const std::size_t comma = operands.find(',');
    const std::string_view first = trim(operands.substr(0, comma));
    const std::string_view second =
        comma == std::string_view::npos ? std::string_view() : trim(operands.substr(comma + 1));
    const auto returns = [&](int form) {
        in.kind = form == 1 ? Kind::ret : Kind::branch; // a conditional one: no target
        in.falls = form != 1;
    };
    if (const int b = arm_form(base, "b"))
        take_direct(in, b == 1 ? Kind::jump : Kind::branch, operands);
    else if (arm_form(base, "bl") || arm_form(base, "blx"))
        in.kind = Kind::call;
    else if (one_of(base, {"cbz", "cbnz"}))
        take_direct(in, Kind::branch, last_operand(operands));
    else if (const int bx = arm_form(base, "bx"); bx && one_of(lower(operands), {"lr", "r14"}))
        returns(bx);
    else if (const int pop = arm_form(base, "pop"); pop && arm_names_pc(register_list(operands)))
        returns(pop);
    else if (const int ldm = arm_ldm(base);
             ldm && lower(first) == "sp!" && arm_names_pc(register_list(operands)))
        returns(ldm);
    else if (const int ldr = arm_form(base, "ldr");
             ldr && arm_names_pc(first) && lower(second) == "[sp], #4")
        returns(ldr);
    else if (const int mov = arm_form(base, "mov");
             mov && arm_names_pc(first) && one_of(lower(second), {"lr", "r14"}))
        returns(mov);
    else if (one_of(base, {"addls", "ldrls"}) && arm_names_pc(first))
        return false;
    else if (is_straight_line(line, settings.comment_char, settings.architecture))
        in.kind = Kind::straight;
    else {
        // An instruction that only reads pc (gcc's PIC anchor add rN, pc; a pc-relative
        // load) runs on in line.
        arch::Architecture reading = *settings.architecture;
        reading.pc_operand = false;
        const bool writes_pc = arm_names_pc(first) || arm_names_pc(register_list(operands));
        in.kind = !writes_pc && is_straight_line(line, settings.comment_char, &reading)
                      ? Kind::straight
                      : Kind::other;
    }
    return true;
}

// How an x86-64 instruction moves control, and what it does to the flags.
void classify_x86(Instruction& in, std::string_view m, std::string_view operands,
                  std::string_view line, const ScanSettings& settings) {
    const bool jump = m == "jmp" || m == "jmpq" || m == "jmpl";
    // jrcxz, jecxz and the loops branch as the j forms do.
    const bool branch = !jump && ((m.size() >= 2 && m.front() == 'j') || m.substr(0, 4) == "loop");
    const std::string_view target = name_at(operands);
    const bool direct = !target.empty() && operands.find_first_of("*%(") == std::string_view::npos;
    if (jump || branch) {
        in.reads = branch;
        in.falls = branch;
        in.kind = jump ? Kind::jump : Kind::branch;
        if (direct) {
            in.target = target;
            in.clean = operands == target;
        } else {
            in.anywhere = true;
        }
    } else if (m == "call" || m == "callq" || m == "calll") {
        in.reads = !settings.psabi;
        in.kills = settings.psabi;
        in.kind = Kind::call;
        if (direct && operands == target)
            in.callee = target;
    } else if (m.substr(0, 3) == "ret" || m.substr(0, 4) == "iret" || m.substr(0, 6) == "sysret" ||
               m == "lret") {
        in.reads = !settings.psabi;
        in.kills = settings.psabi;
        in.falls = false;
        in.kind = Kind::ret;
        in.plain_return = m == "ret" || m == "retq";
    } else {
        in.reads = reads_flags(m);
        in.kills = !in.reads && kills_flags(m);
        // In a file without macros every x86-64 mnemonic is one instruction, and only
        // these leave the straight line: traps, system calls, transactions, VM exits.
        const bool leaves =
            one_of(m, {"int",     "int1",   "int3",  "into",   "syscall",  "sysenter",
                       "sysexit", "hlt",    "ud0",   "ud1",    "ud2",      "ud2a",
                       "ud2b",    "xbegin", "xend",  "xabort", "rsm",      "uiret",
                       "enclu",   "encls",  "enclv", "tdcall", "seamcall", "seamret",
                       "seamops", "ljmp",   "lcall", "jmpf",   "callf"}) ||
            m.substr(0, 2) == "vm";
        in.kind = !leaves && (is_straight_line(line, settings.comment_char) ||
                              std::all_of(m.begin(), m.end(),
                                          [](char c) {
                                              return std::isalnum(static_cast<unsigned char>(c));
                                          }))
                      ? Kind::straight
                      : Kind::other;
    }
}

Parse parse(std::string_view text, const ScanSettings& settings) {
    Parse parsed;
    auto& facts = parsed.facts;
    auto& labels_of = parsed.labels_of;
    auto& referenced = parsed.referenced;
    auto& label_at = parsed.label_at;
    auto& code = parsed.code;
    bool& opaque = parsed.opaque;
    std::vector<std::vector<std::string_view>> pending; // labels waiting, by section
    std::vector<int> last_in;                           // last instruction, by section
    Sections sections;
    int table_jump = -1; // an indirect jump whose table may come next
    int open_table = -1; // the table whose entries are being read

    std::size_t line_number = 0;
    for (std::size_t start = 0; start < text.size() || start == 0; ++line_number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = code_of(text.substr(start, end - start), settings.comment_char);
        start = end + 1;
        facts.push_back(0);
        labels_of.emplace_back();
        line = trim(line);
        names_in(
            line, [](std::string_view) {}, &opaque); // several statements on a line
        // Labels.
        while (!line.empty()) {
            std::string_view label = name_at(line);
            if (label.empty()) {
                std::size_t digits = 0;
                while (digits < line.size() &&
                       std::isdigit(static_cast<unsigned char>(line[digits])))
                    ++digits;
                label = line.substr(0, digits);
            }
            const std::string_view after = trim(line.substr(label.size()));
            if (label.empty() || after.empty() || after.front() != ':')
                break;
            labels_of.back().push_back(label);
            if (static_cast<std::size_t>(sections.current) >= pending.size())
                pending.resize(sections.current + 1);
            pending[sections.current].push_back(label);
            line = trim(after.substr(1));
        }
        if (!labels_of.back().empty()) {
            open_table = -1;
            const Sections::Section& here = sections.all[sections.current];
            if (table_jump >= 0 && !here.code && !here.debug && labels_of.back().size() == 1) {
                open_table = static_cast<int>(parsed.tables.size());
                parsed.tables.push_back({table_jump, labels_of.back().front(), {}});
            }
            table_jump = -1;
        }
        if (line.empty())
            continue;
        const std::string_view word =
            line.substr(0, std::min(line.size(), line.find_first_of(" \t")));
        std::string_view operands = trim(line.substr(word.size()));
        const bool in_debug = sections.all[sections.current].debug;
        bool is_instruction = false;
        bool is_data = false;
        std::string mnemonic;
        if (word.front() == '.') {
            const std::string directive = lower(word);
            if (opaque_directive(directive))
                opaque = true;
            // Code placed out of order, labels given another name: no graph of its blocks. (A
            // name set to a label's value names the label otherwise, so its block is entered
            // from places unknown.)
            if (one_of(directive, {".subsection", ".org", ".weakref", ".symver"}) ||
                (directive == ".text" && !operands.empty()))
                parsed.unplanned = true;
            if (directive == ".weak")
                names_in(operands, [&](std::string_view name) { parsed.weak.insert(name); });
            if (sections.take(directive, operands)) {
                open_table = -1;
                continue;
            }
            if (open_table >= 0) {
                const std::string_view entry =
                    table_entry(directive, operands, parsed.tables[open_table].label);
                if (!entry.empty()) {
                    parsed.tables[open_table].entries.push_back(entry);
                    referenced.insert(entry);
                    continue;
                }
                open_table = -1;
            }
            if (!one_of(directive, {".align", ".p2align", ".balign", ".loc", ".file"}) &&
                directive.substr(0, 5) != ".cfi_")
                table_jump = -1;
            is_data = data_directive(directive) && sections.all[sections.current].code;
            if (directive == ".loc" || directive == ".file")
                continue;
        } else {
            if (operands.starts_with("=") || word.find('=') != std::string_view::npos)
                parsed.unplanned = true; // sym = value
            // A register named otherwise (rpc .req pc): its writes to pc cannot be read.
            if (lower(operands.substr(0, 4)) == ".req" && settings.architecture &&
                settings.architecture->family == arch::Family::arm)
                parsed.unplanned = true;
            mnemonic = lower(word);
            while (!settings.architecture && is_prefix(mnemonic) && !operands.empty()) {
                const std::string_view next =
                    operands.substr(0, std::min(operands.size(), operands.find_first_of(" \t")));
                mnemonic = lower(next);
                operands = trim(operands.substr(next.size()));
            }
            is_instruction = true;
        }
        if (!in_debug)
            names_in(operands, [&](std::string_view name) { referenced.insert(name); });
        if (!is_instruction && !is_data) {
            if (!in_debug)
                names_in(operands,
                         [&](std::string_view name) { parsed.named_otherwise.insert(name); });
            continue;
        }
        if (word.front() != '.' && !sections.all[sections.current].code)
            parsed.unplanned = true; // an instruction outside code: nothing here tells what runs it

        Instruction instruction{
            line_number, sections.current, is_instruction, true, false, true, false, {}};
        bool clean = false;
        if (is_instruction && settings.architecture &&
            settings.architecture->family == arch::Family::arm) {
            if (!classify_arm(instruction, mnemonic, operands, line, settings))
                parsed.unplanned = true;
            instruction.reads = instruction.kills = false;
            clean = instruction.clean;
        } else if (is_instruction && settings.architecture) {
            classify_risc(instruction, mnemonic, operands, line, settings);
            instruction.reads = instruction.kills = false;
            clean = instruction.clean;
        } else if (is_instruction) {
            classify_x86(instruction, mnemonic, operands, line, settings);
            clean = instruction.clean;
        }
        if (!in_debug && !clean)
            names_in(operands, [&](std::string_view name) { parsed.named_otherwise.insert(name); });
        const int index = static_cast<int>(code.size());
        const int section = sections.current;
        if (static_cast<std::size_t>(section) >= last_in.size())
            last_in.resize(section + 1, -1);
        if (last_in[section] >= 0 && code[last_in[section]].falls)
            code[last_in[section]].next = index;
        last_in[section] = index;
        if (static_cast<std::size_t>(section) < pending.size()) {
            for (const std::string_view label : pending[section]) {
                label_at.emplace(label, index);
                parsed.label_sites.emplace_back(label, index);
            }
            pending[section].clear();
        }
        code.push_back(instruction);
        open_table = -1;
        table_jump = instruction.anywhere && instruction.kind == Kind::jump ? index : -1;
    }
    return parsed;
}

} // namespace

std::vector<std::uint8_t> scan_flow(std::string_view text, const ScanSettings& settings) {
    Parse parsed = parse(text, settings);
    auto& facts = parsed.facts;
    const auto& labels_of = parsed.labels_of;
    const auto& referenced = parsed.referenced;
    const auto& label_at = parsed.label_at;
    auto& code = parsed.code;
    const bool opaque = parsed.opaque;
    if (!opaque) {
        for (std::size_t line = 0; line < labels_of.size(); ++line) {
            const auto& names = labels_of[line];
            if (!names.empty() && std::all_of(names.begin(), names.end(), [&](std::string_view n) {
                    return n.substr(0, 2) == ".L" && !referenced.contains(n);
                }))
                facts[line] |= UNREFERENCED_LABELS;
        }
    }
    if (!settings.flags || opaque)
        return facts;
    std::unordered_set<std::string_view> defined;
    for (const auto& names : labels_of)
        defined.insert(names.begin(), names.end());
    for (Instruction& instruction : code) {
        if (instruction.target.empty())
            continue;
        // A label of the file with no code after it may be anything; a symbol of another file
        // is a function (a tail call).
        const auto at = label_at.find(instruction.target);
        instruction.jump = at != label_at.end()                   ? at->second
                           : defined.contains(instruction.target) ? UNKNOWN
                           : settings.psabi                       ? DEAD
                                                                  : UNKNOWN;
    }
    // Backward to a fixed point: live before an instruction where it reads the flags, or keeps
    // them and something after it may read them.
    std::vector<bool> live(code.size(), false);
    const auto live_at = [&](int successor) {
        return successor == DEAD ? false : successor == UNKNOWN ? true : bool(live[successor]);
    };
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = code.size(); i-- > 0;) {
            const Instruction& in = code[i];
            bool after = in.anywhere;
            if (in.falls)
                after = after || live_at(in.next);
            if (!in.target.empty())
                after = after || live_at(in.jump);
            const bool now = in.reads || (!in.kills && after);
            if (now && !live[i]) {
                live[i] = true;
                changed = true;
            }
        }
    }
    for (std::size_t i = 0; i < code.size(); ++i)
        if (code[i].real && !live[i])
            facts[code[i].line] |= FLAGS_DEAD;
    return facts;
}

namespace {

// How a block ends, as its record says.
enum RecordKind : int { FALLS, JUMPS, BRANCHES, INDIRECT, RETURNS, CALLS, OTHER, CASE };
// A record's flags.
enum RecordFlag : int { COUNTED = 1, RECORD_IN_CLOSED = 2, RECORD_OUT_CLOSED = 4, COPIES = 8 };

struct Block {
    int first = 0;
    int last = 0;
    int kind = FALLS;
    int fall = -1;          // the block it may fall into
    int target = -1;        // the block its jump or branch goes to
    std::vector<int> cases; // the blocks its jump through a table goes to
    bool in_closed = true;
    bool out_closed = true;
};

bool numeric(std::string_view label) {
    return !label.empty() && std::isdigit(static_cast<unsigned char>(label.front()));
}

// Functions of the file that return exactly once each time they are called (x86-64 compiler
// output): from their label every way runs through straight-line code and direct jumps and
// branches to labels of the file, with no loop, to a ret, and calls nothing. So the block after
// a call to one runs as often as the call. A loop might never end, and a call might not come
// back (exit, longjmp, an exception) or come back twice (setjmp, fork); a weak name may be
// another file's function once linked.
class Returning {
  public:
    explicit Returning(const Parse& parsed) : parsed_(parsed), state_(parsed.code.size(), 0) {}

    bool operator()(std::string_view callee) {
        if (callee.empty() || numeric(callee) || parsed_.weak.contains(callee))
            return false;
        const auto at = parsed_.label_at.find(callee);
        if (at == parsed_.label_at.end())
            return false;
        budget_ = LONGEST;
        return walk(at->second);
    }

  private:
    static constexpr int LONGEST = 4096; // instructions looked at for one call, at most
    enum : std::uint8_t { UNSEEN, ON_WAY, RETURNS, NOT };

    // The instructions that may run next after instruction i, or false where i may leave for
    // anywhere but a return to its caller.
    bool successors(int i, int (&next)[2], int& count) const {
        const Instruction& in = parsed_.code[i];
        count = 0;
        if (!in.real || in.anywhere || in.kind == Kind::call || in.kind == Kind::other)
            return false;
        if (in.kind == Kind::ret)
            return in.plain_return;
        if (in.kind == Kind::straight || in.kind == Kind::branch) {
            if (in.next < 0)
                return false;
            next[count++] = in.next;
        }
        if (in.kind == Kind::jump || in.kind == Kind::branch) {
            const auto at = parsed_.label_at.find(in.target);
            if (!in.clean || numeric(in.target) || at == parsed_.label_at.end())
                return false;
            next[count++] = at->second;
        }
        return true;
    }

    // Depth first, the instructions of the way so far marked: one met again is a loop.
    bool walk(int start) {
        struct Frame {
            int at;
            int next[2];
            int count;
            int done;
        };
        std::vector<Frame> stack;
        const auto enter = [&](int i) {
            if (state_[i] == RETURNS)
                return true;
            if (state_[i] != UNSEEN || --budget_ < 0)
                return false;
            Frame frame{i, {0, 0}, 0, 0};
            if (!successors(i, frame.next, frame.count)) {
                state_[i] = NOT;
                return false;
            }
            state_[i] = ON_WAY;
            stack.push_back(frame);
            return true;
        };
        bool whole = enter(start);
        while (whole && !stack.empty()) {
            Frame& frame = stack.back();
            if (frame.done == frame.count) {
                state_[frame.at] = RETURNS;
                stack.pop_back();
            } else {
                const int next = frame.next[frame.done++];
                whole = enter(next);
            }
        }
        for (const Frame& frame : stack)
            state_[frame.at] = NOT;
        return whole;
    }

    const Parse& parsed_;
    std::vector<std::uint8_t> state_;
    int budget_ = 0;
};

std::string block_label(int block) {
    return ".Ltlac_block" + std::to_string(block);
}

// One record of .debug_tlac_flow. On 32-bit ARM each address is a word and a zero word (no
// 64-bit relocation there), `@` starts a comment, and a block's address is set with .set, not
// a label, so that a pending .thumb_func still goes to the program's next label.
std::string record(const std::string& start, const std::string& fall, const std::string& target,
                   int kind, int flags, bool arm) {
    const std::string addresses =
        arm ? "\t.4byte\t" + start + ", 0, " + fall + ", 0, " + target + ", 0\n"
            : "\t.quad\t" + start + ", " + fall + ", " + target + "\n";
    return std::string("\t.pushsection .debug_tlac_flow, \"?\", ") +
           (arm ? "%progbits\n" : "@progbits\n") + addresses + "\t.byte\t" + std::to_string(kind) +
           ", " + std::to_string(flags) + ", 0, 0, 0, 0, 0, 0\n\t.popsection\n";
}

} // namespace

// The blocks are the plain form's: code from one trace point to the next in its section. A
// block's arrivals are all arcs where it is entered only by falling in from a block before it
// and by direct jumps and branches that end blocks, to .L labels that nothing else names; its
// departures are, where it runs straight to a jump, a branch or the next block, with no label
// inside that anything names. Calls are neither: after one, control may never come back
// (exit, longjmp, an exception) or come back twice (setjmp, fork).
FlowPlan plan_flow(std::string_view text, const ScanSettings& settings,
                   const std::vector<std::size_t>& placed, const std::vector<std::uint8_t>& facts) {
    FlowPlan plan;
    // x86-64's own rules where no other instruction set is named; AArch64, RISC-V 64 and
    // 32-bit ARM for Linux have theirs, the firmware kits and RV32 none yet.
    ScanSettings read = settings;
    bool arm = false;
    if (const arch::Architecture* named = settings.architecture) {
        arm = named->family == arch::Family::arm && !named->firmware &&
              named->instruction_set == arch::InstructionSet::arm;
        if (named->family == arch::Family::x86)
            read.architecture = nullptr;
        else if (!arm &&
                 (!named->elf64 || named->firmware ||
                  (named->family != arch::Family::aarch64 && named->family != arch::Family::riscv)))
            return plan;
    }
    const Parse parsed = parse(text, read);
    if (parsed.opaque || parsed.unplanned || placed.empty())
        return plan;
    const std::vector<Instruction>& code = parsed.code;
    std::unordered_map<std::size_t, int> real_at_line;
    for (std::size_t i = 0; i < code.size(); ++i)
        if (code[i].real)
            real_at_line.emplace(code[i].line, static_cast<int>(i));
    std::vector<bool> starts(code.size(), false);
    for (const std::size_t line : placed) {
        const auto at = real_at_line.find(line);
        if (at == real_at_line.end())
            return plan; // a trace point where no instruction was read: the reading is wrong
        starts[at->second] = true;
    }
    std::vector<Block> blocks;
    std::vector<int> block_at(code.size(), -1); // a block's first instruction -> the block
    for (std::size_t i = 0; i < code.size(); ++i)
        if (starts[i]) {
            block_at[i] = static_cast<int>(blocks.size());
            Block block;
            block.first = block.last = static_cast<int>(i);
            blocks.push_back(block);
        }
    int sections = 0;
    for (const Instruction& instruction : code)
        sections = std::max(sections, instruction.section + 1);
    std::vector<int> last_of(sections, -1);
    std::vector<int> before(code.size(), -1), after(code.size(), -1), owner(code.size(), -1);
    std::vector<int> current(sections, -1);
    for (std::size_t i = 0; i < code.size(); ++i) {
        const int section = code[i].section;
        if (last_of[section] >= 0) {
            before[i] = last_of[section];
            after[last_of[section]] = static_cast<int>(i);
        }
        last_of[section] = static_cast<int>(i);
        if (starts[i])
            current[section] = block_at[i];
        // ARM's literal pools: data after an instruction that does not go on belongs to no
        // block, so that the block ends in its return or jump.
        else if (arm && !code[i].real && before[i] >= 0 &&
                 (owner[before[i]] < 0 || (code[before[i]].real && !code[before[i]].falls)))
            current[section] = -1;
        owner[i] = current[section];
        if (owner[i] >= 0)
            blocks[owner[i]].last = static_cast<int>(i);
    }

    // Labels: at a block's first instruction they are its entries; one inside a block that
    // anything names is an entry that its trace point does not see.
    std::vector<std::vector<std::string_view>> entries(blocks.size());
    for (const auto& [label, at] : parsed.label_sites) {
        const int block = owner[at];
        if (block >= 0 && blocks[block].first == at)
            entries[block].push_back(label);
        else if (block >= 0 && (parsed.referenced.contains(label) || numeric(label)))
            blocks[block].out_closed = false;
    }
    // Direct jumps and branches to each label, and those that end a block and so are arcs.
    std::unordered_map<std::string_view, int> jumps_to, arcs_to;
    for (const Instruction& instruction : code)
        if (instruction.clean)
            ++jumps_to[instruction.target];
    const auto target_block = [&](const Instruction& instruction) {
        if (!instruction.clean)
            return -1;
        const auto at = parsed.label_at.find(instruction.target);
        if (at == parsed.label_at.end() || numeric(instruction.target))
            return -1;
        const int block = owner[at->second];
        return block >= 0 && blocks[block].first == at->second ? block : -1;
    };

    // Jump tables: the block that ends in the table's jump goes to each entry's block. Their
    // entries name the labels alone; where any indirect jump has no table, or a table's entry
    // is no block, the labels of every table may be entered from places unknown.
    std::unordered_map<std::string_view, int> table_refs;
    std::vector<std::vector<int>> cases_of(code.size());
    bool tables_whole = true;
    std::vector<bool> has_table(code.size(), false);
    for (const Parse::Table& table : parsed.tables) {
        has_table[table.jump] = true;
        const int block = owner[table.jump];
        std::vector<int> cases;
        for (const std::string_view entry : table.entries) {
            ++table_refs[entry];
            const auto at = parsed.label_at.find(entry);
            const int to = at == parsed.label_at.end() ? -1 : owner[at->second];
            if (to < 0 || blocks[to].first != at->second || numeric(entry))
                tables_whole = false;
            else if (std::find(cases.begin(), cases.end(), to) == cases.end())
                cases.push_back(to);
        }
        if (block < 0 || blocks[block].last != table.jump || table.entries.empty())
            tables_whole = false;
        else
            cases_of[table.jump] = std::move(cases);
    }
    for (std::size_t i = 0; i < code.size(); ++i)
        if (code[i].anywhere && code[i].kind == Kind::jump && !has_table[i])
            tables_whole = false;

    // How each block leaves. In compiler output a call to a function of the file that can only
    // return is a step of the straight line.
    Returning returning(parsed);
    const bool calls_known = settings.psabi && !read.architecture;
    for (Block& block : blocks) {
        for (int i = block.first; i != block.last; i = after[i])
            if (!code[i].real || code[i].kind != Kind::straight)
                block.out_closed = false;
        const Instruction& last = code[block.last];
        const int next = after[block.last] >= 0 ? owner[after[block.last]] : -1;
        block.fall = next;
        if (!last.real) {
            block.kind = OTHER;
        } else if (last.kind == Kind::straight) {
            block.kind = FALLS;
        } else if (last.kind == Kind::branch || last.kind == Kind::jump) {
            block.kind = last.anywhere ? INDIRECT : last.kind == Kind::jump ? JUMPS : BRANCHES;
            block.target = last.anywhere ? -1 : target_block(last);
            if (block.target >= 0)
                ++arcs_to[last.target];
            if (block.kind == JUMPS || block.kind == INDIRECT)
                block.fall = -1;
        } else if (calls_known && last.kind == Kind::call && returning(last.callee)) {
            block.kind = FALLS;
        } else {
            block.kind = last.kind == Kind::call ? CALLS : last.kind == Kind::ret ? RETURNS : OTHER;
            if (block.kind == RETURNS)
                block.fall = -1;
        }
        if (block.kind == INDIRECT && tables_whole)
            block.cases = cases_of[block.last];
        const bool falls = block.kind == FALLS || block.kind == BRANCHES;
        if ((falls && block.fall < 0) ||
            (block.kind != FALLS && block.target < 0 && block.cases.empty()))
            block.out_closed = false;
    }
    // How each block is entered.
    std::vector<int> arcs_in(blocks.size(), 0);
    for (const Block& block : blocks) {
        if ((block.kind == FALLS || block.kind == BRANCHES) && block.fall >= 0)
            ++arcs_in[block.fall];
        if (block.target >= 0 && block.target != block.fall)
            ++arcs_in[block.target];
        for (const int to : block.cases)
            ++arcs_in[to];
    }
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        Block& block = blocks[b];
        const int previous = before[block.first];
        if (previous < 0 || owner[previous] < 0) {
            block.in_closed = false; // the section's start, or code with no trace point
        } else {
            const Block& from = blocks[owner[previous]];
            if (from.kind == CALLS || from.kind == OTHER)
                block.in_closed = false;
        }
        for (const std::string_view label : entries[b])
            if (!label.starts_with(".L") || parsed.named_otherwise.contains(label) ||
                jumps_to[label] != arcs_to[label] || (table_refs[label] && !tables_whole))
                block.in_closed = false;
        if (arcs_in[b] == 0)
            block.in_closed = false; // nothing known enters it: leave it to its counter
    }

    flow::Graph graph;
    std::set<std::pair<std::uint32_t, std::uint32_t>> arcs;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const Block& block = blocks[b];
        graph.closure.push_back(static_cast<std::uint8_t>(
            (block.in_closed ? flow::IN_CLOSED : 0) | (block.out_closed ? flow::OUT_CLOSED : 0)));
        if ((block.kind == FALLS || block.kind == BRANCHES) && block.fall >= 0)
            arcs.emplace(static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(block.fall));
        if (block.target >= 0)
            arcs.emplace(static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(block.target));
        for (const int to : block.cases)
            arcs.emplace(static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(to));
    }
    graph.arcs.assign(arcs.begin(), arcs.end());

    // Hottest first: the deepest in loops (a jump back to a label of its section before it
    // closes one), then those whose trace point must save the flags.
    std::vector<int> depth(text.size() > 0 ? facts.size() + 1 : 1, 0);
    for (const Instruction& instruction : code) {
        if (!instruction.clean)
            continue;
        const auto at = parsed.label_at.find(instruction.target);
        if (at == parsed.label_at.end() || code[at->second].section != instruction.section ||
            code[at->second].line > instruction.line || instruction.line + 1 >= depth.size())
            continue;
        ++depth[code[at->second].line];
        --depth[instruction.line + 1];
    }
    for (std::size_t line = 1; line < depth.size(); ++line)
        depth[line] += depth[line - 1];
    std::vector<std::uint32_t> order(blocks.size());
    for (std::size_t b = 0; b < blocks.size(); ++b)
        order[b] = static_cast<std::uint32_t>(b);
    const auto weight = [&](std::uint32_t b) {
        const std::size_t line = code[blocks[b].first].line;
        const bool dead = line < facts.size() && (facts[line] & FLAGS_DEAD);
        return depth[line] * 2 + (dead ? 0 : 1);
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return weight(a) > weight(b); });
    plan.counted =
        settings.copies ? flow::plan_copies(graph, order) : flow::plan_counters(graph, order);

    plan.block_of_line.assign(facts.size(), 0);
    plan.notes.reserve(blocks.size());
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const Block& block = blocks[b];
        plan.block_of_line[code[block.first].line] = static_cast<std::uint32_t>(b + 1);
        const std::string label = block_label(static_cast<int>(b));
        const int flags =
            (plan.counted[b] ? COUNTED : 0) | (block.in_closed ? RECORD_IN_CLOSED : 0) |
            (block.out_closed ? RECORD_OUT_CLOSED : 0) | (settings.copies ? COPIES : 0);
        std::string note = arm ? "\t.set\t" + label + ", .\n" : label + ":\n";
        note += record(label, block.fall >= 0 ? block_label(block.fall) : "0",
                       block.target >= 0 ? block_label(block.target) : "0", block.kind, flags, arm);
        // A case record for each block that its jump through a table goes to.
        for (const int to : block.cases)
            note += record(label, "0", block_label(to), CASE, 0, arm);
        plan.notes.push_back(std::move(note));
    }
    return plan;
}

} // namespace tlac
