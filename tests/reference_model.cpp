/*
 * Copies assembler text and puts a debug line after or before its instruction lines, and reads the
 * command-line arguments that steer this. filter passes the input to place when --before,
 * --leaders or --line-markers is in force and to classic otherwise, then adds the closing include
 * line. Both go through the input line by line, ask mnemonic_start whether a line holds an
 * instruction, and hold debug lines back while an IT block is open. place carries several flags
 * from line to line, so the order of its steps is part of the result. parse gives nothing as soon
 * as it meets an argument it does not accept.
 */
#include "reference_model.hpp"

// The one thing shared with src/: the table-tested rules of what runs straight on
// (block_rules_test.cpp), which would otherwise be a second copy of the same tables.
#include "block_rules.hpp"

#include <cstddef>
#include <utility>

namespace reference {

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t';
}

bool marks_line(char c, const Options& o) {
    if (c == '\0') {
        return false; // the zero byte is never the comment or the ignore character
    }
    return c == o.comment_char || c == o.ignore_char;
}

// The line feed is already gone after split_lines, so this mostly drops carriage returns, several
// in a row included. Output lines therefore end in a bare line feed.
std::string strip(std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.pop_back();
    }
    return line;
}

// The scan stops on the last character at the latest, so line[pos] stays in range. Two or more
// blanks therefore count as an instruction line (unless that blank is itself a marking character),
// while a single blank does not.
bool instruction(const std::string& line, const Options& o) {
    const std::size_t length = line.size();
    if (length < 2) {
        return false;
    }
    std::size_t pos = 0;
    while (blank(line[pos]) && pos + 1 < length) {
        pos++;
    }
    return pos > 0 && !marks_line(line[pos], o);
}

std::vector<std::string> split_lines(std::string_view input) {
    std::vector<std::string> lines;
    std::string current;
    for (char c : input) {
        if (c == '\n') {
            lines.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // A last line without a line feed still counts, but a final line feed adds no empty line:
    // "a\n" gives one line, "a\n\nb" gives three.
    if (!current.empty()) {
        lines.push_back(current);
    }
    return lines;
}

bool symbol_byte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '$';
}

bool letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Changes ASCII letters only, so the result does not depend on the locale and keeps its length,
// which prefix_only relies on.
std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Where the instruction after the labels of a column-1 line starts, if it has one.
std::optional<std::size_t> after_labels(const std::string& line, const Options& o) {
    const std::size_t length = line.size();
    int labels = 0;
    std::size_t pos = 0;
    for (;;) {
        std::size_t j = pos;
        while (j < length && symbol_byte(line[j])) {
            j++;
        }
        // The name must not be empty and the colon must follow it directly. For "a: b: nop" pos
        // moves to 3, then to 6, where "nop" has no colon and the loop ends.
        if (j > pos && j < length && line[j] == ':') {
            labels++;
            pos = j + 1;
            while (pos < length && blank(line[pos])) {
                pos++;
            }
            continue;
        }
        break;
    }
    // A label with nothing behind it, or with only a comment or an ignored text, has no
    // instruction.
    if (labels >= 1 && pos < length && !marks_line(line[pos], o)) {
        return pos;
    }
    return std::nullopt;
}

// Where the mnemonic of an instruction line starts (the line's length for a line of blanks),
// or nothing when the line is not an instruction line.
std::optional<std::size_t> mnemonic_start(const std::string& line, const Options& o) {
    // A leading blank settles the case: labels on an indented line are not skipped here, so the
    // position returned is that of the label. place steps over them itself with labels_then.
    if (!line.empty() && blank(line[0])) {
        if (!instruction(line, o)) {
            return std::nullopt;
        }
        std::size_t pos = 0;
        while (pos < line.size() && blank(line[pos])) {
            pos++;
        }
        return pos;
    }
    if (o.labels) {
        return after_labels(line, o);
    }
    return std::nullopt;
}

// The number of lines that the IT instruction at `start` governs, or 0 when there is none.
std::size_t it_block_length(const std::string& line, std::size_t start, const Options& o) {
    const std::size_t length = line.size();
    std::size_t end = start;
    while (end < length && !blank(line[end])) {
        end++;
    }
    const std::string mnemonic = lower(line.substr(start, end - start));
    // "it" governs one line and each further t or e adds one, up to three: "itte" has four letters
    // and gives 3. The size test also turns away the empty mnemonic of a line of blanks.
    if (mnemonic.size() < 2 || mnemonic.size() > 5 || mnemonic.compare(0, 2, "it") != 0) {
        return 0;
    }
    for (std::size_t k = 2; k < mnemonic.size(); k++) {
        if (mnemonic[k] != 't' && mnemonic[k] != 'e') {
            return 0;
        }
    }
    std::size_t pos = end;
    if (pos == length) {
        return 0; // no condition
    }
    while (pos < length && blank(line[pos])) {
        pos++;
    }
    std::size_t stop = pos;
    while (stop < length && letter(line[stop])) {
        stop++;
    }
    static const char* const CONDITIONS[] = {"eq", "ne", "cs", "hs", "cc", "lo", "mi", "pl", "vs",
                                             "vc", "hi", "ls", "ge", "lt", "gt", "le", "al"};
    const std::string condition = lower(line.substr(pos, stop - pos));
    bool known = false;
    for (const char* c : CONDITIONS) {
        known = known || condition == c;
    }
    if (!known) {
        return 0;
    }
    // The letters of the condition must be a whole word. In "it eq;" the scan stops at the
    // semicolon, which is accepted only when it is the comment character.
    const bool ends = stop == length || blank(line[stop]) ||
                      (o.comment_char != '\0' && line[stop] == o.comment_char);
    return ends ? mnemonic.size() - 1 : 0;
}

// The name between the quotes of a GNU as string.
std::string quoted(const std::string& name) {
    static const char* const OCTAL = "01234567";
    std::string text;
    for (char c : name) {
        // Without the cast a byte above 127 could be negative where char is signed, and the octal
        // indexes below would run out of range.
        const unsigned u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            text += '\\';
            text += c;
        } else if (u < 32 || u > 126) {
            text += '\\';
            // Writing all three digits keeps a digit that follows in the name out of the escape.
            // Byte 195 gives 3, 0 and 3, so it becomes \303.
            text += OCTAL[u / 64];
            text += OCTAL[u / 8 % 8];
            text += OCTAL[u % 8];
        } else {
            text += c;
        }
    }
    return text;
}

bool digit(char c) {
    return c >= '0' && c <= '9';
}

// cpp's `# N "file" flags`: the number and the quoted text, when the line is one.
std::optional<std::pair<unsigned long long, std::string>> cpp_marker(const std::string& line) {
    std::size_t i = 0;
    const std::size_t n = line.size();
    // A blank must follow the number sign, so "#APP" is not taken for a marker.
    if (n < 2 || line[0] != '#' || !blank(line[1])) {
        return std::nullopt;
    }
    i = 1;
    while (i < n && blank(line[i])) {
        i++;
    }
    std::string number;
    while (i < n && digit(line[i])) {
        number += line[i++];
    }
    // Line number zero is refused, however many zeros spell it, and the digits must end at a
    // blank.
    if (number.empty() || number.find_first_not_of('0') == std::string::npos || i == n ||
        !blank(line[i])) {
        return std::nullopt;
    }
    // Numbers past 64 bits are not followed.
    unsigned long long value = 0;
    for (char d : number) {
        const unsigned long long next = value * 10 + static_cast<unsigned>(d - '0');
        // The constant is the largest 64-bit value divided by 10, so the first test catches an
        // overflow in the multiplication. The second catches one in the last addition: from
        // exactly that constant a digit 5 still fits, while a digit 6 wraps to 0.
        if (value > 1844674407370955161ULL || next < value * 10) {
            return std::nullopt;
        }
        value = next;
    }
    while (i < n && blank(line[i])) {
        i++;
    }
    if (i == n || line[i] != '"') {
        return std::nullopt;
    }
    i++;
    std::string file;
    bool closed = false;
    while (i < n) {
        if (line[i] == '"') {
            closed = true;
            i++;
            break;
        }
        // An escape is kept as its two characters, so \" does not end the name, and place can
        // write the text back between quotes without passing it through quoted again.
        if (line[i] == '\\') {
            if (i + 1 >= n) {
                return std::nullopt;
            }
            file += line.substr(i, 2);
            i += 2;
            continue;
        }
        file += line[i++];
    }
    if (!closed) {
        return std::nullopt;
    }
    // What follows the name may only be groups of digits, each with a blank before it, or trailing
    // blanks. Anything else means that the line is not a marker.
    while (i < n) {
        if (!blank(line[i])) {
            return std::nullopt;
        }
        while (i < n && blank(line[i])) {
            i++;
        }
        if (i == n) {
            break;
        }
        if (!digit(line[i])) {
            return std::nullopt;
        }
        while (i < n && digit(line[i])) {
            i++;
        }
    }
    return std::make_pair(value, file);
}

std::string first_word(const std::string& text, const Options& o) {
    std::string word;
    for (char c : text) {
        if (blank(c) || c == ';' || (o.comment_char != '\0' && c == o.comment_char)) {
            break;
        }
        word += c;
    }
    return lower(word);
}

// Where the text after the labels at the start of `text` begins, blanks skipped, if it starts
// with labels.
std::optional<std::size_t> labels_then(const std::string& text) {
    std::size_t pos = 0;
    bool any = false;
    for (;;) {
        std::size_t j = pos;
        while (j < text.size() && symbol_byte(text[j])) {
            j++;
        }
        // Unlike after_labels, this accepts labels with nothing behind them: "a:" gives 2, the
        // length of the text, so a caller must check the position before reading there.
        if (j == pos || j == text.size() || text[j] != ':') {
            break;
        }
        any = true;
        pos = j + 1;
        while (pos < text.size() && blank(text[pos])) {
            pos++;
        }
    }
    return any ? std::optional(pos) : std::nullopt;
}

// An x86 prefix alone on its line, or an AArch64 movprfx (each only where --arch names no other
// architecture).
bool prefix_only(const std::string& text, const Options& o) {
    const std::string word = first_word(text, o);
    // movprfx has operands of its own, so the rest of its line is not examined as it is for the
    // x86 prefixes.
    if (word == "movprfx") {
        return o.arch.empty() || o.arch == "aarch64";
    }
    if (!o.arch.empty() && o.arch != "x86_64") {
        return false;
    }
    static const char* const PREFIXES[] = {
        "rep",    "repe",   "repz",   "repne",   "repnz",    "lock",     "data16",
        "data32", "addr16", "addr32", "notrack", "xacquire", "xrelease", "bnd",
        "rex",    "rex64",  "cs",     "ds",      "es",       "fs",       "gs",
        "ss",     "wait",   "fwait",  "{vex}",   "{vex3}",   "{evex}",   "{rex}"};
    bool known = false;
    for (const char* p : PREFIXES) {
        known = known || word == p;
    }
    // Sizes 5 to 8 leave one to four letters after "rex.", as in "rex.wb". The bare "rex." does
    // not pass.
    if (!known && word.size() > 4 && word.size() <= 8 && word.compare(0, 4, "rex.") == 0) {
        known = word.find_first_not_of("wrxb", 4) == std::string::npos;
    }
    if (!known) {
        return false;
    }
    // The prefix is alone only if blanks, semicolons or a comment follow. "lock;" is held over to
    // the next line, while "lock; incl (%rax)" already contains its instruction and gives false.
    const std::string rest = text.substr(word.size());
    for (char c : rest) {
        if (c == '#' || c == '/' || (o.comment_char != '\0' && c == o.comment_char)) {
            return true;
        }
        if (!blank(c) && c != ';') {
            return false;
        }
    }
    return true;
}

// A directive whose bytes may prefix the next instruction, or that marks it.
bool prefix_directive(const std::string& text, const Options& o) {
    const std::string word = first_word(text, o);
    for (const char* d : {".byte", ".value", ".short", ".hword", ".2byte", ".dc.b", ".dc.w",
                          ".reloc", ".tlsdesccall"}) {
        if (word == d) {
            return true;
        }
    }
    return false;
}

// An x86 TLS instruction that the linker rewrites together with the call after it.
bool tls_call_ahead(const std::string& text, const Options& o) {
    // The text is cut at the comment character so that a relocation name mentioned in a comment
    // does not count. When there is no comment, find gives npos and substr keeps the whole text.
    const std::string code =
        o.comment_char == '\0' ? text : text.substr(0, text.find(o.comment_char));
    return code.find("@tlsgd") != std::string::npos || code.find("@tlsld") != std::string::npos;
}

// The output for the long options that move or mark debug lines: every line whole.
std::string place(std::string_view input, const Options& o) {
    const std::string debug_line = " " + o.debug_name + "\n";
    // --leaders works by placing debug lines before instructions, so it implies --before.
    const bool before = o.before || o.leaders;
    const tlac::arch::Architecture* const arch =
        o.arch.empty() ? nullptr : tlac::arch::architecture_named(o.arch);
    // Only the name from the option needs quoting. Names taken later from cpp markers are still
    // escaped as they were read.
    std::string file = o.line_markers ? quoted(*o.line_markers) : "";
    unsigned long long number = 0; // of the line just read
    unsigned long long next = 1;
    std::string out;
    // Number 0 stands for no line and writes nothing. This is the case for the final marker of an
    // empty input, as number is set only when a line is read.
    const auto marker_for = [&](unsigned long long line_number) {
        if (o.line_markers && line_number != 0) {
            out += "# ";
            out += std::to_string(line_number);
            out += " \"";
            out += file;
            out += "\"\n";
        }
    };
    const auto marker = [&] { marker_for(number); };
    if (o.prelude) {
        out += *o.prelude + "\n";
    }
    marker_for(1);
    bool debug_first = o.debug_first;
    // remaining counts the lines an IT instruction still governs. prefixed says that what came
    // before belongs to the next instruction, so no debug line may go between them.
    std::size_t remaining = 0;
    bool prefixed = false;
    bool leader = true;     // --leaders: the next instruction starts a block
    bool data_glue = false; // the glue comes from a directive
    bool labelled = false;  // a label since the last instruction
    bool exclusive = false; // between a load-exclusive and its store-exclusive
    // One line: the debug line after it, or before it (after its labels).
    const auto place_line = [&](const std::string& line) {
        // --leaders must see an instruction behind a column-1 label even without --labels, since a
        // label starts a block. Only mnemonic_start gets this changed copy.
        Options rules = o;
        rules.labels = o.labels || o.leaders;
        const std::optional<std::size_t> start = mnemonic_start(line, rules);
        const bool blanks_only = start && line.find_first_not_of(" \t") == std::string::npos;
        if (!before) {
            if (start && debug_first) {
                // The first marker gives the debug line the number of the instruction, and the
                // second gives the instruction that same number again.
                marker();
                out += debug_line;
                marker();
                debug_first = false;
            }
            out += line + "\n";
            bool after = start.has_value();
            // After "itt eq" remaining is 2 and no debug line follows. The next instruction brings
            // it to 1, the one after to 0, and there the debug line is written. Lines of blanks
            // leave the count alone.
            if (start && o.it_blocks) {
                if (blanks_only) {
                    after = remaining == 0;
                } else if (remaining > 0) {
                    after = --remaining == 0;
                } else {
                    remaining = it_block_length(line, *start, o);
                    after = remaining == 0;
                }
            }
            if (after) {
                // One marker is enough here: the debug line takes number N, so the input line
                // after it is N + 1 without further help.
                marker();
                out += debug_line;
            }
            return;
        }
        // Labels at the start of an indented line stay before the debug line too.
        std::size_t at = start ? *start : 0;
        std::optional<std::size_t> labels_end;
        if (start && !blanks_only) {
            // For a column-1 line mnemonic_start has already passed the labels. For an indented
            // one labels_then does it, counting from at, so its result is added.
            if (!blank(line[0])) {
                labels_end = *start;
            } else if (const auto l = labels_then(line.substr(at))) {
                at += *l;
                labels_end = at;
            }
            if (labels_end) {
                // Steps back to just behind the last colon: for "a:  nop" at is 4 and labels_end
                // becomes 2. The colon itself stops the loop.
                while (blank(line[*labels_end - 1])) {
                    --*labels_end;
                }
            }
        }
        // False for a line with only labels, or with a comment behind them. The size test must
        // come before line[at] is read.
        const bool code = start && !blanks_only && at < line.size() && !marks_line(line[at], o);
        bool debug = start.has_value();
        if (start && o.it_blocks) {
            // The IT instruction may have a debug line before it, because remaining is set after
            // this test. The lines it governs get none.
            if (remaining > 0) {
                if (!blanks_only) {
                    remaining--;
                }
                debug = false;
            } else if (!blanks_only) {
                remaining = it_block_length(line, *start, o);
            }
        }
        // A label undoes glue that came from a directive, but not glue from a prefix instruction,
        // for which data_glue is false. This has to happen before prefixed is used.
        if (data_glue && labels_end) {
            prefixed = false;
            data_glue = false;
        }
        // prefixed still describes what came before this line. The next step replaces it with what
        // this line means for the one that follows.
        debug = debug && !prefixed;
        if (code) {
            // A data directive that is an instruction line (no ignore character) glues too.
            prefixed = prefix_only(line.substr(at), o) || tls_call_ahead(line.substr(at), o) ||
                       (line[at] == '.' && prefix_directive(line.substr(at), o));
            data_glue = false;
        } else if (!start) {
            // Directives arrive here when the ignore character or column 1 keeps them from being
            // instruction lines. Their glue lasts over other such lines until one breaks the
            // block.
            const std::size_t t = line.find_first_not_of(" \t");
            if (t != std::string::npos && prefix_directive(line.substr(t), o)) {
                prefixed = true;
                data_glue = true;
            } else if (data_glue && tlac::breaks_block(line, o.comment_char)) {
                prefixed = false;
                data_glue = false;
            }
        }
        // An instruction that computes with its own address stays at the labels before it.
        const bool was_labelled = labelled || labels_end.has_value();
        if (code) {
            debug = debug && !((labelled || labels_end) &&
                               tlac::stays_at_label(line.substr(at), o.comment_char, arch));
            labelled = false;
        } else if (labels_end) {
            labelled = true;
        } else if (!start) {
            // A label on a line of its own is remembered for the next instruction, with other
            // lines that hold no instruction allowed in between.
            const std::size_t t = line.find_first_not_of(" \t");
            labelled = labelled || (t != std::string::npos && labels_then(line.substr(t)));
        }
        // A label between the two halves ends the sequence, as control may arrive there without
        // the load.
        if (was_labelled || labelled) {
            exclusive = false;
        }
        if (code) {
            // Code between a load-exclusive and its store-exclusive can make the store fail. The
            // flag is tested before it is updated, so the load may get a debug line before it,
            // while the store and what lies between get none.
            debug = debug && !exclusive;
            const tlac::Exclusive access = tlac::exclusive_access(line.substr(at), o.comment_char);
            if (access == tlac::Exclusive::load) {
                exclusive = true;
            } else if (access == tlac::Exclusive::store) {
                exclusive = false;
            }
        }
        if (o.leaders) {
            if (labels_end || (!code && tlac::breaks_block(line, o.comment_char))) {
                leader = true;
            }
            // leader is cleared only when a debug line is really placed. If a prefix, an IT block
            // or an exclusive sequence prevents it, the next instruction that allows one gets it
            // instead.
            debug = debug && code && leader;
            if (debug) {
                leader = false;
            }
            // Must follow the step above: an instruction that does not run straight on makes the
            // next one a leader, not itself.
            if (code && !tlac::is_straight_line(line.substr(at), o.comment_char, arch)) {
                leader = true;
            }
        } else {
            // Without --leaders a line of blanks gets a debug line as well, but a line with only
            // labels or a comment does not.
            debug = debug && (code || blanks_only);
        }
        if (!debug) {
            out += line + "\n";
            return;
        }
        std::string rest = line;
        if (labels_end) {
            out.append(line, 0, *labels_end);
            out += '\n';
            // "a: nop" is split into "a:" and " nop". In "a:nop" no blank is left to begin the
            // second part, so a tab keeps the instruction out of column 1.
            rest.assign(*labels_end == at ? 1 : 0, '\t');
            rest.append(line, *labels_end);
        }
        marker();
        out += debug_line;
        marker();
        out += rest + "\n";
    };
    for (const std::string& raw : split_lines(input)) {
        const std::string line = strip(raw);
        number = next++;
        // number was taken before this, so the marker line keeps its own place in the old count
        // and the line after it gets the number that the marker states.
        if (const auto m = cpp_marker(line)) {
            next = m->first;
            file = m->second;
        }
        place_line(line);
        // After the end of a repeated, macro or conditional body, as may have lost count.
        std::size_t w = 0;
        while (w < line.size() && blank(line[w])) {
            w++;
        }
        std::size_t e = w;
        while (e < line.size() && !blank(line[e])) {
            e++;
        }
        const std::string word = lower(line.substr(w, e - w));
        if (word == ".endr" || word == ".endm" || word == ".endif" || word == ".else" ||
            word == ".elseif") {
            // A marker names the line that follows it, hence next and not number.
            marker_for(next);
        }
    }
    // An IT block that the input leaves open still gets the debug line it was waiting for.
    if (!before && remaining > 0) {
        marker();
        out += debug_line;
    }
    // Gives the include line that filter appends the number of the last input line.
    marker();
    return out;
}

// The classic output, without the include line.
std::string classic(std::string_view input, const Options& o) {
    const std::string debug_line = " " + o.debug_name + "\n";
    bool debug_first = o.debug_first;
    std::string out;
    if (o.prelude) {
        out += *o.prelude + "\n";
    }
    std::size_t remaining = 0; // lines still governed by an IT instruction
    for (const std::string& raw : split_lines(input)) {
        const std::string line = strip(raw);
        const std::optional<std::size_t> start = mnemonic_start(line, o);
        // Such a line is copied without touching remaining, so labels and comments inside an IT
        // block do not use up its count.
        if (!start) {
            out += line + "\n";
            continue;
        }
        if (debug_first) {
            out += debug_line;
            debug_first = false;
        }
        out += line + "\n";
        bool debug_after = true;
        if (!o.it_blocks) {
            // every instruction line is followed by a debug line
        } else if (*start == line.size()) {
            debug_after = remaining == 0; // blanks only: inside a block it does not count
        } else if (remaining > 0) {
            remaining--;
            debug_after = remaining == 0;
        } else {
            // Not inside a block, so this may be an IT instruction. For any other the length is 0
            // and the debug line follows at once.
            remaining = it_block_length(line, *start, o);
            debug_after = remaining == 0;
        }
        if (debug_after) {
            out += debug_line;
        }
    }
    if (remaining > 0) {
        out += debug_line; // a block cut short by the end of the input
    }
    return out;
}

} // namespace

std::string filter(std::string_view input, const Options& o) {
    std::string out;
    // Line markers alone also need place, which then still puts the debug lines after the
    // instructions.
    if (o.before || o.leaders || o.line_markers) {
        out = place(input, o);
    } else {
        out = classic(input, o);
    }
    // An empty first part drops its separating blank too. The rest of the include line is written
    // in any case, even for an empty input.
    if (!o.include_part1.empty()) {
        out += o.include_part1 + " ";
    }
    if (o.quote_double) {
        out += "\"";
    }
    if (o.quote_single) {
        out += "'";
    }
    out += o.include_part2;
    // The closing quotes come in the order of the opening ones, so with both options the name x is
    // written as "'x"'.
    if (o.quote_double) {
        out += "\"";
    }
    if (o.quote_single) {
        out += "'";
    }
    out += "\n";
    return out;
}

namespace {

enum class Kind { flag, text, character };

// Ties an option letter to the member of Options it sets. Each row of the table has one pointer
// that is not null, the one its kind calls for, so kind must be checked before a pointer is used.
struct Rule {
    char letter;
    Kind kind;
    bool Options::*flag;
    std::string Options::*text;
    char Options::*character;
};

const Rule RULES[] = {
    {'1', Kind::text, nullptr, &Options::include_part1, nullptr},
    {'2', Kind::text, nullptr, &Options::include_part2, nullptr},
    {'c', Kind::character, nullptr, nullptr, &Options::comment_char},
    {'f', Kind::flag, &Options::debug_first, nullptr, nullptr},
    {'i', Kind::character, nullptr, nullptr, &Options::ignore_char},
    {'n', Kind::text, nullptr, &Options::debug_name, nullptr},
    {'q', Kind::flag, &Options::quote_double, nullptr, nullptr},
    {'s', Kind::flag, &Options::quote_single, nullptr, nullptr},
};

const Rule* find_rule(const std::string& arg) {
    // Exactly two characters: joined flags such as "-fq" and values attached to the letter are not
    // accepted.
    if (arg.size() != 2 || arg[0] != '-') {
        return nullptr;
    }
    for (const Rule& rule : RULES) {
        if (rule.letter == arg[1]) {
            return &rule;
        }
    }
    return nullptr; // -h and every other letter
}

bool known_arch(const std::string& name) {
    for (const char* known :
         {"x86_64", "aarch64", "arm", "riscv64", "armv7m", "armv6m", "riscv32"}) {
        if (name == known) {
            return true;
        }
    }
    return false;
}

} // namespace

// Later arguments replace the values of earlier ones. A long option whose value fails its test
// falls through the remaining branches to the final one, which refuses the whole command line.
std::optional<Options> parse(const std::vector<std::string>& args) {
    Options o;
    for (std::size_t i = 0; i < args.size(); i++) {
        const std::string& arg = args[i];
        if (arg.rfind("--", 0) == 0) {
            const std::string prelude_equals = "--prelude=";
            const std::string markers_equals = "--line-markers=";
            const std::string dead_equals = "--flags-dead=";
            // A file name for the markers: no line feed, at most 4,095 bytes.
            const auto name_fits = [](const std::string& name) {
                return !name.empty() && name.size() <= 4095 && name.find('\n') == std::string::npos;
            };
            if (arg == "--labels") {
                o.labels = true;
            } else if (arg == "--before") {
                o.before = true;
            } else if (arg == "--leaders") {
                o.leaders = true;
            } else if (arg == "--guard") {
                o.guard = true;
            } else if (arg == "--referenced-labels") {
                o.referenced_labels = true;
            } else if (arg == "--psabi-flags") {
                o.psabi_flags = true;
            } else if (arg == "--flow-records") {
                o.flow_records = true;
            } else if (arg == "--flow-hits") {
                // Hits imply the records, so --flow-hits alone turns on both.
                o.flow_records = true;
                o.flow_hits = true;
            } else if (arg == "--free-registers") {
                o.free_registers = true;
            } else if (arg == "--psabi-registers") {
                o.psabi_registers = true;
            } else if (arg == "--flags-dead" && i + 1 < args.size() && !args[i + 1].empty() &&
                       args[i + 1].size() <= 79) {
                // Stepping i takes the value out of the loop, so it is not read as an option even
                // if it starts with a dash.
                o.flags_dead = args[++i];
            } else if (arg.rfind(dead_equals, 0) == 0 && arg.size() > dead_equals.size() &&
                       arg.size() - dead_equals.size() <= 79) {
                o.flags_dead = arg.substr(dead_equals.size());
            } else if (arg == "--line-markers" && i + 1 < args.size() && name_fits(args[i + 1])) {
                o.line_markers = args[++i];
            } else if (arg.rfind(markers_equals, 0) == 0 &&
                       name_fits(arg.substr(markers_equals.size()))) {
                o.line_markers = arg.substr(markers_equals.size());
            } else if (arg == "--it-blocks") {
                o.it_blocks = true;
            } else if (arg == "--arch" && i + 1 < args.size() && known_arch(args[i + 1])) {
                o.arch = args[++i];
            } else if (arg.rfind("--arch=", 0) == 0 && known_arch(arg.substr(7))) {
                o.arch = arg.substr(7);
            } else if (arg == "--help") {
                // Returns at once: arguments after this one are not looked at, and the check of
                // the architecture at the end is skipped. A bad argument before it has already
                // failed.
                o.action = Action::long_help;
                return o;
            } else if (arg == "--version") {
                o.action = Action::version;
                return o;
            } else if (arg == "--prelude" && i + 1 < args.size() && args[i + 1].size() <= 79) {
                // Unlike --flags-dead, an empty value is accepted here, and it makes the prelude
                // an empty line.
                o.prelude = args[++i];
            } else if (arg.rfind(prelude_equals, 0) == 0 &&
                       arg.size() - prelude_equals.size() <= 79) {
                o.prelude = arg.substr(prelude_equals.size());
            } else {
                return std::nullopt; // unknown, a value missing or too long, or a bare --
            }
            continue;
        }
        const Rule* rule = find_rule(args[i]);
        if (rule == nullptr) {
            return std::nullopt;
        }
        if (rule->kind == Kind::flag) {
            o.*(rule->flag) = true;
            continue;
        }
        if (i + 1 == args.size()) {
            return std::nullopt; // the value is missing
        }
        const std::string& value = args[++i];
        if (rule->kind == Kind::character) {
            // Only the first byte of the value counts. An empty value gives the zero byte, which
            // marks_line takes as no character at all.
            o.*(rule->character) = value.empty() ? '\0' : value[0];
        } else if (value.size() > 79) {
            return std::nullopt; // does not fit a text field
        } else {
            o.*(rule->text) = value;
        }
    }
    // Free registers are known on the two architectures whose kits take them.
    if (o.free_registers && o.arch != "aarch64" && o.arch != "riscv64") {
        return std::nullopt;
    }
    return o;
}

} // namespace reference
