#include "assembler.hpp"

#include "descriptors.hpp"
#include "diagnostics.hpp"
#include "far_branches.hpp"
#include "file_system.hpp"
#include "includes.hpp"
#include "line_marker_syntax.hpp"
#include "output_file.hpp"
#include "paths.hpp"
#include "processes.hpp"
#include "target.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace tlac_cc {
namespace {

constexpr std::string_view stdin_name = "{standard input}"; // what as itself calls it

// GNU as options whose value may be the next argument.
constexpr std::array separate_value{
    "-o",
    "-I",
    "--defsym",
    "--MD",
    "--debug-prefix-map",
    "--listing-lhs-width",
    "--listing-lhs-width2",
    "--listing-rhs-width",
    "--listing-cont-lines",
    "--hash-size",
    "--gdwarf-cie-version",
    "--size-check",
    "--elf-stt-common",
    "--generate-missing-build-notes",
    "--multibyte-handling",
};

// Options that only ask the assembler something: nothing is assembled.
constexpr std::array queries{"--version", "--help", "--target-help", "--dump-config"};

template <size_t N> bool one_of(std::string_view s, const std::array<const char*, N>& list) {
    for (auto* item : list)
        if (s == item)
            return true;
    return false;
}

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void say(const std::string& text) {
    tlac::say("tlac-cc", text);
}

void put_stderr(const std::string& bytes) {
    tlac::write_all(2, bytes.data(), bytes.size());
}

struct Input {
    size_t index;       // position in the arguments; args.size() for standard input unnamed
    std::string name;   // as the assembler names it in messages
    std::string source; // the file that holds it (standard input is saved to one)
};

// The configuration that tlac-cc hands down to its front through the environment.
struct Setup {
    std::string real_as, tlac, kit;
    const Target* target = nullptr;
    Form form = Form::step;
    bool before = false;
    std::string settings; // the driver's settings option, as given
};

// The driver's settings: from its option on the command line (see settings_option), else
// from the environment.
bool read_setup(Setup& s, const tlac::Args& args) {
    s.real_as = env("TLAC_CC_AS");
    s.tlac = env("TLAC_CC_TLAC");
    s.kit = env("TLAC_CC_KIT");
    s.target = target_named(env("TLAC_CC_ARCH"));
    std::string form = env("TLAC_CC_FORM");
    s.form = form == "count" ? Form::count : form == "hit" ? Form::hit : Form::step;
    s.before = env("TLAC_CC_BEFORE") == "1";
    for (const auto& a : args) {
        if (read_settings_option(a, s.form, s.before))
            s.settings = a;
    }
    // Counts are a line's own only with the trace point before its instruction, and they
    // stay exact with one at each block's first instruction alone, at a fraction of the cost.
    s.before = s.before || s.form != Form::step;
    return !s.real_as.empty() && !s.tlac.empty() && !s.kit.empty() && s.target;
}

std::string kit_file(const Setup& s, std::string_view name) {
    return s.kit + "/" + std::string(s.target->name) + "/" + std::string(name);
}

// The kit file that goes ahead of the program (it defines DEBUG_CODE), and the one after it.
std::string ahead_file(const Setup& s) {
    return kit_file(s, ahead_name(s.form));
}

// The write end of the driver's report pipe (see run_counting in driver.cpp), or -1.
int report_descriptor() {
    const std::string fd = env("TLAC_CC_REPORT_FD");
    return fd.empty() ? -1 : std::atoi(fd.c_str());
}

// Tells the driver how this run went, a byte: 'a', the inputs traced and assembled; 'f',
// tlac-cc itself failed (the kit, tlac, tracing), and its status is then 2 whatever the
// compiler's.
void tell_driver(char what) {
    if (const int fd = report_descriptor(); fd >= 0)
        tlac::write_all(fd, &what, 1);
}

void report_refusal() {
    tell_driver('f');
}

// The first "FILE:LINE" of the assembler's errors, for the closing message.
std::string first_error_place(const std::string& messages) {
    for (const std::string_view line : tlac::split_lines(messages)) {
        const size_t error = line.find(": Error: ");
        if (error != std::string_view::npos)
            return std::string(line.substr(0, error));
    }
    return {};
}

// Whether an assembly text is a compiler's output (gcc's .ident line), whose calls, returns
// and jumps to other functions follow the psABI.
bool compiler_output(const std::string& text) {
    return text.find("\t.ident\t\"GCC: ") != std::string::npos;
}

tlac::Args tlac_command(const Setup& s, const std::string& name, bool from_compiler) {
    // The block and placement rules of this architecture alone.
    tlac::Args cmd{s.tlac,     "-c",     std::string(1, s.target->comment),
                   "--labels", "--arch", std::string(s.target->name)};
    if (s.target->it_blocks)
        cmd.push_back("--it-blocks");
    if (s.form != Form::step) {
        // A trace point at each block's first instruction, where a jump may land; and on
        // x86-64 one add where the flags are dead.
        cmd.insert(cmd.end(), {"--leaders", "--referenced-labels"});
        // A shorter trace point where two registers are free (AArch64, RISC-V 64).
        if (s.target->build.free_registers) {
            cmd.push_back("--free-registers");
            if (from_compiler)
                cmd.push_back("--psabi-registers");
        }
        const auto& build = s.target->build;
        if (s.form == Form::count && (build.flags_dead || build.flow_records)) {
            if (build.flags_dead)
                cmd.insert(cmd.end(), {"--flags-dead", "DEBUG_CODE_FLAGS_DEAD"});
            // No trace point where flow conservation gives the block's count.
            if (build.flow_records)
                cmd.push_back("--flow-records");
            if (build.flags_dead && from_compiler)
                cmd.push_back("--psabi-flags");
        } else if (s.form == Form::hit && build.flow_records) {
            cmd.push_back("--flow-hits"); // no hit cell where another block's says it all
            if (from_compiler)
                cmd.push_back("--psabi-flags"); // calls to the file's functions come back
        }
    } else if (s.before)
        cmd.push_back("--before");
    // Code that depends on its own layout (a jump into a table of code) stays untraced.
    cmd.push_back("--guard");
    cmd.push_back("--line-markers");
    cmd.push_back(name);
    return cmd;
}

// ARGS with the output replaced by OUTPUT (or added), and the inputs by their untraced sources
// where standard input was saved to a file.
tlac::Args untraced_command(const Setup& s, const tlac::Args& args,
                            const std::vector<Input>& inputs, const std::string& output) {
    tlac::Args cmd{s.real_as};
    std::map<size_t, const Input*> at;
    for (const auto& in : inputs)
        at[in.index] = &in;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view a = args[i];
        if (a == "-o") {
            ++i;
            continue;
        }
        if (a.starts_with(settings_prefix))
            continue;
        if (a.starts_with("-o")) // joined: -oFILE
            continue;
        auto found = at.find(i);
        if (found != at.end() && found->second->name == stdin_name && inputs.size() > 1)
            cmd.push_back(found->second->source);
        else
            cmd.push_back(args[i]);
        if (one_of(a, separate_value) && i + 1 < args.size())
            cmd.push_back(args[++i]);
    }
    cmd.push_back("-o");
    cmd.push_back(output);
    return cmd;
}

// The source lines (of C or another language) behind the assembler errors that name an input
// of compiler output, each once, in the order of the messages: "FILE:LINE".
std::vector<std::string> sources_of_errors(const std::string& messages,
                                           const std::vector<Input>& inputs) {
    std::map<std::string, std::string> contents;
    std::vector<std::string> out;
    for (const std::string_view said : tlac::split_lines(messages)) {
        const std::string line(said);
        if (line.find(": Error: ") == std::string::npos)
            continue;
        for (const auto& in : inputs) {
            std::string prefix = in.name + ":";
            if (!line.starts_with(prefix))
                continue;
            long number = std::strtol(line.c_str() + prefix.size(), nullptr, 10);
            auto [it, fresh] = contents.try_emplace(in.source);
            if (fresh)
                it->second = tlac::read_file(in.source).value_or("");
            std::string source = compiled_source_of(it->second, number);
            if (!source.empty() && std::find(out.begin(), out.end(), source) == out.end())
                out.push_back(source);
        }
    }
    return out;
}

// The double-quoted strings of a directive's operands, unescaped: a .file's file name last,
// and the folder before it when there are two.
std::vector<std::string> quoted(std::string_view text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '"')
            continue;
        size_t end = i + 1;
        while (end < text.size() && text[end] != '"')
            end += text[end] == '\\' ? 2 : 1;
        out.push_back(tlac::as_unquoted(text.substr(i + 1, end - i - 1)));
        i = end;
    }
    return out;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view strip(std::string_view s) {
    while (!s.empty() && (is_blank(s.front()) || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (is_blank(s.back()) || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Whether no line loads a constant with ldr rN, =VALUE (which the ARM kit's far literal
// loads would break): no line with both an ldr and an = before its comment.
bool no_constant_loads(std::string_view text) {
    for (const std::string_view written : tlac::split_lines(text)) {
        std::string line(written);
        if (auto c = line.find('@'); c != std::string::npos)
            line.resize(c);
        for (auto& ch : line)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (auto l = line.find("ldr");
            l != std::string::npos && line.find('=', l) != std::string::npos)
            return false;
    }
    return true;
}

// The name that the user knows an input by, rather than the compiler's temporary file: a .S
// file's own, from the line marker that cpp puts first ("# 0 \"twice.S\""), or the source of
// compiler output, from its first .file.
std::string shown_name(const Input& in) {
    auto text = tlac::read_file(in.source);
    if (!text)
        return in.name;
    const std::string_view first = std::string_view(*text).substr(0, text->find('\n'));
    std::uint64_t number = 0;
    std::string quoted_name;
    if (tlac::read_cpp_line_marker(first, number, quoted_name)) {
        const std::string name = tlac::as_unquoted(quoted_name);
        if (!name.empty() && name[0] != '<') // not <built-in> or <command-line>
            return name;
    }
    const std::vector<std::string_view> lines = tlac::split_lines(*text);
    for (size_t k = 0; k < lines.size() && k < 8; ++k) {
        const std::string_view line = strip(lines[k]);
        if (line.starts_with(".file") && line.size() > 6 && is_blank(line[5]) &&
            strip(line.substr(5)).starts_with("\"")) {
            auto names = quoted(line.substr(5));
            if (!names.empty() && !names[0].empty())
                return names[0];
        }
    }
    return in.name;
}

} // namespace

std::string at_program_lines(std::string_view messages,
                             const std::vector<std::pair<std::string, std::string>>& renames) {
    std::string text(messages);
    for (const auto& [from, to] : renames) {
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
            text.replace(at, from.size(), to);
            at += to.size();
        }
    }
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        lines.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    // FILE:LINE: of a message line, or npos: the colon after LINE.
    auto location_end = [](const std::string& line) {
        for (size_t colon = line.find(':'); colon != std::string::npos;
             colon = line.find(':', colon + 1)) {
            size_t digits = colon + 1;
            while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits])))
                ++digits;
            if (digits > colon + 1 && digits < line.size() && line[digits] == ':')
                return digits;
        }
        return std::string::npos;
    };
    auto is_invocation = [&](const std::string& line) {
        size_t end = location_end(line);
        return end != std::string::npos &&
               line.find("Info: macro invoked from here", end) != std::string::npos;
    };
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        size_t last = i;
        while (last + 1 < lines.size() && is_invocation(lines[last + 1]))
            ++last;
        std::string line = lines[i];
        size_t end = location_end(line);
        if (last != i && end != std::string::npos) {
            const std::string& outer = lines[last];
            line = outer.substr(0, location_end(outer)) + line.substr(end);
        }
        out.append(line).push_back('\n');
        i = last;
    }
    if (!text.empty() && text.back() != '\n')
        out.pop_back();
    return out;
}

std::string compiled_source_of(std::string_view assembly, long line) {
    std::map<long, std::string> files;
    long loc_file = -1, loc_line = 0;
    const std::vector<std::string_view> lines = tlac::split_lines(assembly);
    for (long number = 0; number < line && number < static_cast<long>(lines.size()); ++number) {
        std::string_view text = lines[static_cast<size_t>(number)];
        size_t first = text.find_first_not_of(" \t");
        if (first == std::string_view::npos)
            continue;
        text.remove_prefix(first);
        if (text.starts_with(".file") && text.size() > 5 && (text[5] == ' ' || text[5] == '\t')) {
            char* rest = nullptr;
            std::string operands(text.substr(5));
            long index = std::strtol(operands.c_str(), &rest, 10);
            if (rest == operands.c_str())
                continue; // .file "name": the symbol table's name, not a line-table file
            auto names = quoted(operands);
            if (names.empty())
                continue;
            std::string path = names.back();
            if (names.size() >= 2 && !path.starts_with("/"))
                path = names[names.size() - 2] + "/" + path;
            files[index] = path;
        } else if (text.starts_with(".loc") && text.size() > 4 &&
                   (text[4] == ' ' || text[4] == '\t')) {
            std::string operands(text.substr(4));
            char* rest = nullptr;
            loc_file = std::strtol(operands.c_str(), &rest, 10);
            loc_line = std::strtol(rest, nullptr, 10);
        }
    }
    auto found = files.find(loc_file);
    if (found == files.end() || loc_line <= 0)
        return {};
    return found->second + ":" + std::to_string(loc_line);
}

namespace {

// Answers the arguments that are not for tracing: a query goes to the assembler itself; a
// response file and a listing are refused. Nothing for arguments to trace.
std::optional<int> untraceable(const Setup& setup, const tlac::Args& args) {
    for (const auto& a : args) {
        if (one_of(a, queries)) {
            tlac::Args cmd{setup.real_as};
            for (const auto& given : args)
                if (!given.starts_with(settings_prefix))
                    cmd.push_back(given);
            tlac::exec(cmd);
            say(setup.real_as + ": cannot run the assembler: " + tlac::error_text(errno));
            return 2;
        }
        if (a.starts_with("@")) {
            say("the assembler was given a response file (" + a +
                "), which tlac-cc does not read: nothing was assembled");
            report_refusal();
            return 2;
        }
        // A listing (-a, -adhln=FILE...) would show the traced file, not the user's.
        if (a.size() >= 2 && a[0] == '-' && a[1] == 'a') {
            say("the assembler listing option " + a +
                " would list the traced file, not yours: tlac-cc refuses it (make the listing "
                "without tlac-cc): nothing was assembled");
            report_refusal();
            return 2;
        }
    }
    return std::nullopt;
}

// What one run of the front works on: the settings, the arguments, the inputs and the output
// that they name, and a temporary folder.
struct Job {
    const Setup& setup;
    const tlac::Args& args;
    std::vector<Input> inputs;
    std::string output;
    std::string work;
};

// The inputs and the output (-o) that the arguments name; standard input where none is named.
void find_inputs(Job& job) {
    const tlac::Args& args = job.args;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view a = args[i];
        if (a == "-") {
            job.inputs.push_back({i, std::string(stdin_name), {}});
        } else if (a.empty() || a[0] != '-') {
            job.inputs.push_back({i, args[i], args[i]});
        } else if (a == "-o" && i + 1 < args.size()) {
            job.output = args[i + 1];
            ++i;
        } else if (a.starts_with("-o") && a.size() > 2) {
            job.output = args[i].substr(2);
        } else if (a.starts_with(settings_prefix)) {
            continue;
        } else if (one_of(a, separate_value) && i + 1 < args.size()) {
            ++i;
        }
    }
    if (job.inputs.empty())
        job.inputs.push_back({args.size(), std::string(stdin_name), {}});
}

// Whether the kit has the files that the form needs; it says which one it lacks.
bool kit_complete(const Setup& setup) {
    for (const std::string& file : {ahead_file(setup), kit_file(setup, "step.s")}) {
        if (setup.form != Form::step && file.ends_with("/step.s"))
            continue;
        if (!tlac::is_file(file)) {
            say("the trace kit has no " + file + ": nothing was assembled");
            return false;
        }
    }
    return true;
}

// What the traced inputs allow the assembler's command.
struct Allowed {
    bool far_literals = true;  // no input loads a constant with ldr rN, =VALUE
    bool gp = true;            // every input is a compiler's output (TLAC_GP)
    bool near_branches = true; // and none jumps to a part of a function in another section
};

// Traces input K into WORK/K.s (standard input saved to a file first, the files it includes
// traced in place) and adds that file to TRACED, narrowing ALLOWED. False, having said why,
// where it fails.
bool trace_input(Job& job, size_t k, std::vector<std::string>& traced, Allowed& allowed) {
    const Setup& setup = job.setup;
    const std::string& work = job.work;
    Input& in = job.inputs[k];
    if (in.name == stdin_name) {
        in.source = work + "/" + std::to_string(k) + ".in";
        std::string bytes;
        char buffer[65536];
        // A read that fails is no end of the input: what came before it is not the program.
        for (;;) {
            const tlac::IoResult got = tlac::read_some(0, buffer, sizeof buffer);
            if (got.error != 0) {
                say("cannot read standard input: " + tlac::error_text(got.error) +
                    ": nothing was assembled");
                return false;
            }
            if (got.count == 0)
                break;
            bytes.append(buffer, got.count);
        }
        if (!tlac::write_file(in.source, bytes)) {
            say("cannot save standard input to " + in.source + ": " + tlac::error_text(errno));
            return false;
        }
    }
    // tlac's markers start at the first trace point; the lines before it must name the
    // input too, not this temporary file (unless the name holds a line end, which no marker
    // can).
    std::string out = work + "/" + std::to_string(k) + ".s";
    const std::string marker = in.name.find('\n') == std::string::npos
                                   ? tlac::line_marker(1, tlac::as_quoted(in.name))
                                   : std::string();
    if (!tlac::write_file(out, marker)) {
        say("cannot write " + out + ": " + tlac::error_text(errno));
        return false;
    }
    auto text = tlac::read_file(in.source);
    // Included files are traced in place, as part of the input, so that their lines are
    // in the report as the includer's are.
    std::string tlac_input = in.source;
    bool from_compiler = text && compiler_output(*text);
    allowed.gp = allowed.gp && from_compiler;
    // gcc's hot and cold parts of one function (NAME.cold) branch to each other across
    // sections, where the linker would find the branch out of reach, not the assembler.
    allowed.near_branches =
        allowed.near_branches && from_compiler && text->find(".cold:") == std::string::npos;
    if (text) {
        Expanded expanded = expand_includes(*text, in.name, include_dirs(job.args),
                                            std::string(1, setup.target->comment));
        if (expanded.changed) {
            tlac_input = work + "/" + std::to_string(k) + ".included";
            if (!tlac::write_file(tlac_input, expanded.text)) {
                say("cannot write " + tlac_input + ": " + tlac::error_text(errno));
                return false;
            }
            text = std::move(expanded.text);
            // What an inline asm pulls in was written by hand: no psABI to lean on.
            from_compiler = false;
        }
    }
    int status = tlac::run(tlac_command(setup, in.name, from_compiler),
                           tlac::Streams{tlac_input, out, {}, true});
    if (status != 0) {
        say(status < 0 ? "cannot run " + setup.tlac + ": " + tlac::error_text(errno)
                       : "tracing " + shown_name(in) + " failed (tlac ended with status " +
                             std::to_string(status) + "): nothing was assembled");
        return false;
    }
    if (setup.target->build.arm_macros) {
        allowed.far_literals = allowed.far_literals && text && no_constant_loads(*text);
    }
    traced.push_back(out);
    return true;
}

// The real assembler's command in CMD, and the forms to try in turn in ATTEMPTS (the first one
// already in CMD). False, having said why, where the mark cannot be written.
bool assembler_command(const Job& job, const std::vector<std::string>& traced, Allowed allowed,
                       tlac::Args& cmd, std::vector<tlac::Args>& attempts) {
    const Setup& setup = job.setup;
    const tlac::Args& args = job.args;
    const std::vector<Input>& inputs = job.inputs;
    const std::string& work = job.work;
    // The real assembler's command: the kit's macros ahead of the first input, every input
    // traced, the step routine after the last one; every option as it was.
    cmd = {setup.real_as};
    std::map<size_t, size_t> input_at;
    for (size_t k = 0; k < inputs.size(); ++k)
        input_at[inputs[k].index] = k;
    // Every object says how it was traced, in a section that is not loaded: a compiler cache
    // that serves it later serves the mark too (see tlac-cc's driver).
    std::string mark = work + "/mark.s";
    if (!setup.settings.empty() &&
        !tlac::write_file(mark, "\t.pushsection .tlac_cc, \"\"\n\t.ascii \"" + setup.settings +
                                    "\\n\"\n\t.popsection\n")) {
        say("cannot write " + mark + ": " + tlac::error_text(errno));
        return false;
    }
    auto add_input = [&](size_t k) {
        if (k == 0)
            cmd.push_back(ahead_file(setup));
        cmd.push_back(traced[k]);
        if (k + 1 == inputs.size() && setup.form == Form::step)
            cmd.push_back(kit_file(setup, "step.s"));
        if (k + 1 == inputs.size() && setup.target->firmware)
            cmd.push_back(kit_file(setup, "end.s")); // where this object's cells lie
        if (k + 1 == inputs.size() && !setup.settings.empty())
            cmd.push_back(mark);
    };
    // The kit's files include each other as "trace/ARCH/NAME".
    cmd.push_back("-I");
    cmd.push_back(tlac::directory_of(setup.kit));
    // The ARM kit keeps gcc's pc-relative anchors (.LPICn: add rN, pc) right by itself when
    // it knows that trace points come before their instructions.
    if (setup.before && setup.target->build.arm_macros)
        cmd.insert(cmd.end(), {"--defsym", "TLAC_BEFORE=1"});
    // Its far forms of ldr rN, label take every ldr, which breaks ldr rN, =constant: they are
    // asked for where no input has such a load (compiler output never has).
    if (setup.target->build.arm_macros && allowed.far_literals)
        cmd.insert(cmd.end(), {"--defsym", "TLAC_FAR_LITERALS=1"});
    // A compiler's own addresses are relaxed against gp wherever the linker relaxes the
    // kit's: the program sets gp as the linker expects (tlac-cc links without the C
    // library's start files with --no-relax).
    if (setup.target->build.gp_relaxation && setup.form != Form::step && allowed.gp)
        cmd.insert(cmd.end(), {"--defsym", "TLAC_GP=1"});
    for (size_t i = 0; i < args.size(); ++i) {
        auto found = input_at.find(i);
        if (found != input_at.end())
            add_input(found->second);
        else if (!std::string_view(args[i]).starts_with(settings_prefix))
            cmd.push_back(args[i]);
    }
    if (inputs.back().index == args.size())
        add_input(0);

    // Firmware counts flash: its literal loads stay as they are (2 or 4 bytes, not 14) and
    // ARMv6-M's branches as written, unless trace points put them out of reach, which the
    // assembler says; then the same again with the longer forms (ARMv6-M's: first for the
    // branches named alone, in assemble, then for all).
    attempts = {{}};
    if (setup.target->firmware && setup.target->build.arm_macros)
        attempts = {{"--defsym", "TLAC_NEAR_LITERALS=1"}, {}};
    if (setup.target->build.far_branch_attempts)
        attempts = {{"--defsym", "TLAC_FAR_BRANCHES=0"}, {"--defsym", "TLAC_FAR_BRANCHES=2"}};
    if (setup.target->build.near_branch_attempt && allowed.near_branches)
        attempts = {{"--defsym", "TLAC_NEAR_BRANCHES=1"}, {}};
    cmd.insert(cmd.begin() + 1, attempts[0].begin(), attempts[0].end());
    // An RV32 core without the A extension counts with lw/addi/sw: the -march that the
    // compiler hands the assembler tells (g holds A).
    if (setup.target->build.atomic_from_march && setup.form == Form::count) {
        bool atomic = false;
        for (const auto& a : args)
            if (a.starts_with("-march=rv32")) {
                const std::string_view base = std::string_view(a).substr(11);
                const std::string_view letters = base.substr(0, base.find('_'));
                atomic = letters.find_first_of("ag") != std::string_view::npos;
            }
        if (!atomic)
            cmd.insert(cmd.begin() + 1, {"--defsym", "TLAC_NO_ATOMIC=1"});
    }
    return true;
}

// Each traced file with the input's name that the messages should show instead.
std::vector<std::pair<std::string, std::string>>
renames_of(const Job& job, const std::vector<std::string>& traced) {
    std::vector<std::pair<std::string, std::string>> renames;
    for (size_t k = 0; k < job.inputs.size(); ++k)
        renames.emplace_back(traced[k], job.inputs[k].name);
    return renames;
}

// While the assembler names branches out of reach (its run ended with STATUS), the traced files
// with those branches alone in a longer form, assembled again. Each round can push others out
// of reach; a branch reaches anywhere in its second longer form, so the rounds end (16 at
// most). The status of the last run, or nullopt where a traced file cannot be rewritten.
std::optional<int> lengthen_named_branches(const Job& job, const std::vector<std::string>& traced,
                                           const tlac::Args& cmd, int status,
                                           const std::string& messages_file) {
    const auto renames = renames_of(job, traced);
    for (int round = 0; status > 0 && round < 16; ++round) {
        const std::string said =
            at_program_lines(tlac::read_file(messages_file).value_or(""), renames);
        bool changed = false;
        for (size_t k = 0; k < job.inputs.size(); ++k) {
            const std::set<long> lines = out_of_reach_lines(said, job.inputs[k].name);
            if (lines.empty())
                continue;
            auto text = tlac::read_file(traced[k]);
            if (text && lengthen_branches(*text, lines)) {
                if (!tlac::write_file(traced[k], *text)) {
                    say("cannot rewrite " + traced[k] + ": " + tlac::error_text(errno));
                    return std::nullopt;
                }
                changed = true;
            }
        }
        if (!changed)
            break;
        status = tlac::run(cmd, tlac::Streams{{}, {}, messages_file});
    }
    return status;
}

// Runs CMD, its messages into MESSAGES_FILE; while the assembler fails, again with each further
// attempt in place of the one before (on ARMv6-M, first with the branches it names lengthened).
// The status of the last run, or nullopt where a traced file cannot be rewritten.
std::optional<int> assemble(const Job& job, const std::vector<std::string>& traced, tlac::Args& cmd,
                            const std::vector<tlac::Args>& attempts,
                            const std::string& messages_file) {
    std::optional<int> status = tlac::run(cmd, tlac::Streams{{}, {}, messages_file});
    if (job.setup.target->build.far_branch_attempts)
        status = lengthen_named_branches(job, traced, cmd, *status, messages_file);
    for (size_t k = 1; status && *status > 0 && k < attempts.size(); ++k) {
        cmd.erase(cmd.begin() + 1, cmd.begin() + 1 + static_cast<long>(attempts[k - 1].size()));
        cmd.insert(cmd.begin() + 1, attempts[k].begin(), attempts[k].end());
        status = tlac::run(cmd, tlac::Streams{{}, {}, messages_file});
    }
    return status;
}

// How the run ends, from the assembler's STATUS and the messages in MESSAGES_FILE: the
// messages at the user's file names; where tracing caused a failure (or a value truncated in
// silence), the untraced assembly says whose fault it is.
int conclude(const Job& job, const std::vector<std::string>& traced, const tlac::Args& cmd,
             int status, const std::string& messages_file) {
    const Setup& setup = job.setup;
    const tlac::Args& args = job.args;
    const std::vector<Input>& inputs = job.inputs;
    const std::string& output = job.output;
    const std::string& work = job.work;
    std::string messages =
        at_program_lines(tlac::read_file(messages_file).value_or(""), renames_of(job, traced));
    // A value that tracing pushed out of its field (a .byte of a label difference that as
    // knows at once) is only a warning to as: the object would be wrong. Where the untraced
    // assembly does not warn so, it counts as an error that tracing caused.
    const bool truncated = status == 0 && messages.find(" truncated to ") != std::string::npos;
    if (status == 0 && !truncated) {
        put_stderr(messages);
        tell_driver('a');
        return 0;
    }
    if (status < 0) {
        say("cannot run the assembler " + setup.real_as + ": " + tlac::error_text(errno));
        report_refusal();
        return 2;
    }
    // Never a half-traced object; but only a regular file is removed, as gcc does: never a
    // device (-o /dev/null), a FIFO or what a symlink names.
    tlac::remove_if_regular(output);

    // An output that the assembler cannot write (a FIFO, which it cannot seek in) fails the
    // untraced assembly as much: its own messages, and no word of tracing.
    if (!output.empty() && (messages.find(" of " + output + ": ") != std::string::npos ||
                            messages.find(": " + output + ": ") != std::string::npos)) {
        put_stderr(messages);
        return status;
    }

    // Did tracing cause it? The same assembly, untraced, into a scratch object.
    std::string untraced_file = work + "/untraced.err";
    tlac::Args plain = untraced_command(setup, args, inputs, work + "/untraced.o");
    tlac::Streams plain_streams{{}, {}, untraced_file};
    if (inputs.size() == 1 && inputs[0].name == stdin_name)
        plain_streams.in = inputs[0].source;
    int plain_status = tlac::run(plain, plain_streams);
    if (truncated) {
        std::string plain_messages = tlac::read_file(untraced_file).value_or("");
        if (plain_status == 0 && plain_messages.find(" truncated to ") != std::string::npos) {
            // the program's own warning: the traced object stands, as the untraced one would
            int again = tlac::run(cmd, tlac::Streams{{}, {}, messages_file});
            put_stderr(messages);
            return again;
        }
        status = 1;
        // as's warning is tlac-cc's error: the messages say so, at their lines
        for (size_t at = messages.find(": Warning: value "); at != std::string::npos;
             at = messages.find(": Warning: value ", at)) {
            messages.replace(at, 10, ": Error:");
        }
    }
    if (plain_status != 0) {
        // The program's own error: the messages it gives untraced.
        put_stderr(tlac::read_file(untraced_file).value_or(messages));
        return plain_status > 0 ? plain_status : status;
    }
    put_stderr(messages);
    for (const auto& source : sources_of_errors(messages, inputs))
        put_stderr(source + ": tlac-cc: the assembler error above is in code compiled from here\n");
    std::string names;
    for (const auto& in : inputs)
        names += (names.empty() ? "" : ", ") + shown_name(in);
    const std::string place = first_error_place(messages);
    say("tracing caused the assembler error above" + (place.empty() ? "" : " at " + place) + ": " +
        names + " assembles untraced, but not with the trace kit's " +
        std::string(form_name(setup.form)) + " form for " + std::string(setup.target->name) +
        " (nothing was built from it)");
    report_refusal();
    return status;
}

// Traces every input, then assembles them with the kit.
int trace_and_assemble(Job& job) {
    std::vector<std::string> traced;
    Allowed allowed;
    for (size_t k = 0; k < job.inputs.size(); ++k) {
        if (!trace_input(job, k, traced, allowed)) {
            report_refusal();
            return 2;
        }
    }
    tlac::Args cmd;
    std::vector<tlac::Args> attempts;
    if (!assembler_command(job, traced, allowed, cmd, attempts)) {
        report_refusal();
        return 2;
    }
    const std::string messages_file = job.work + "/as.err";
    const std::optional<int> status = assemble(job, traced, cmd, attempts, messages_file);
    if (!status) {
        report_refusal();
        return 2;
    }
    return conclude(job, traced, cmd, *status, messages_file);
}

} // namespace

int assembler_front(const tlac::Args& args) {
    // Only the front reports: tlac and the real assembler do not get the driver's pipe.
    if (const int fd = report_descriptor(); fd >= 0)
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    Setup setup;
    if (!read_setup(setup, args)) {
        say("this assembler front runs only under tlac-cc (its settings are not in the "
            "environment)");
        return 2;
    }
    if (const std::optional<int> answered = untraceable(setup, args))
        return *answered;
    Job job{setup, args, {}, {}, {}};
    find_inputs(job);
    if (!kit_complete(setup)) {
        report_refusal();
        return 2;
    }
    job.work = tlac::make_temporary_directory("tlac-cc-as");
    if (job.work.empty()) {
        say("cannot make a temporary folder: " + tlac::error_text(errno));
        report_refusal();
        return 2;
    }
    const int status = trace_and_assemble(job);
    tlac::remove_temporary_directory(job.work);
    return status;
}

} // namespace tlac_cc
