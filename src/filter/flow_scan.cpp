#include "flow_scan.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tlac {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}
bool starts_name(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$';
}
bool in_name(char c) {
    return starts_name(c) || std::isdigit(static_cast<unsigned char>(c));
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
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

bool one_of(std::string_view word, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), word) != words.end();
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

struct Instruction {
    std::size_t line;
    bool real;               // an instruction, not data in a code section
    bool reads;              // may read the flags
    bool kills;              // writes them all first
    bool falls;              // may go on to the next instruction of its section
    bool anywhere = false;   // an indirect jump: to places unknown
    std::string_view target; // a direct jump's or branch's target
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

} // namespace

std::vector<std::uint8_t> scan_flow(std::string_view text, const ScanSettings& settings) {
    std::vector<std::uint8_t> facts;
    std::vector<std::vector<std::string_view>> labels_of; // by line
    std::unordered_set<std::string_view> referenced;
    std::unordered_map<std::string_view, int> label_at; // label -> instruction
    std::vector<std::vector<std::string_view>> pending; // labels waiting, by section
    std::vector<int> last_in;                           // last instruction, by section
    std::vector<Instruction> code;
    Sections sections;
    bool opaque = false;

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
        names_in(line, [](std::string_view) {}, &opaque); // several statements on a line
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
            if (sections.take(directive, operands))
                continue;
            is_data = data_directive(directive) && sections.all[sections.current].code;
            if (directive == ".loc" || directive == ".file")
                continue;
        } else {
            mnemonic = lower(word);
            while (is_prefix(mnemonic) && !operands.empty()) {
                const std::string_view next =
                    operands.substr(0, std::min(operands.size(), operands.find_first_of(" \t")));
                mnemonic = lower(next);
                operands = trim(operands.substr(next.size()));
            }
            is_instruction = true;
        }
        if (!in_debug)
            names_in(operands, [&](std::string_view name) { referenced.insert(name); });
        if (!is_instruction && !is_data)
            continue;

        Instruction instruction{line_number, is_instruction, true, false, true, false, {}};
        if (is_instruction) {
            const std::string_view m = mnemonic;
            const bool jump = m == "jmp" || m == "jmpq" || m == "jmpl";
            const bool branch = !jump && m.size() >= 2 && m.front() == 'j';
            const std::string_view target = name_at(operands);
            const bool direct =
                !target.empty() && operands.find_first_of("*%(") == std::string_view::npos;
            if (jump || branch) {
                instruction.reads = branch;
                instruction.falls = branch;
                if (direct)
                    instruction.target = target;
                else
                    instruction.anywhere = true;
            } else if (m == "call" || m == "callq" || m == "calll") {
                instruction.reads = !settings.psabi;
                instruction.kills = settings.psabi;
            } else if (m.substr(0, 3) == "ret" || m.substr(0, 4) == "iret" ||
                       m.substr(0, 6) == "sysret" || m == "lret") {
                instruction.reads = !settings.psabi;
                instruction.kills = settings.psabi;
                instruction.falls = false;
            } else {
                instruction.reads = reads_flags(m);
                instruction.kills = !instruction.reads && kills_flags(m);
            }
        }
        const int index = static_cast<int>(code.size());
        const int section = sections.current;
        if (static_cast<std::size_t>(section) >= last_in.size())
            last_in.resize(section + 1, -1);
        if (last_in[section] >= 0 && code[last_in[section]].falls)
            code[last_in[section]].next = index;
        last_in[section] = index;
        if (static_cast<std::size_t>(section) < pending.size()) {
            for (const std::string_view label : pending[section])
                label_at.emplace(label, index);
            pending[section].clear();
        }
        code.push_back(instruction);
    }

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

} // namespace tlac
