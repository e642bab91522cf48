/*
 * Turns a compiler command line into an Invocation. read_invocation first has
 * expand_response_files flatten the list, then walks it once from left to right, while the small
 * predicates above it each judge a single argument. What depends on several arguments, such as
 * whether an input was seen, gathers in local flags, and the mode is settled from them only after
 * the loop. The value of an option listed in separate_value is stepped over, so that it does not
 * count as an input of its own.
 */
#include "invocation.hpp"

#include "file_system.hpp"
#include "processes.hpp"

#include <array>
#include <cctype>
#include <string_view>

namespace tlac_cc {
namespace {

// Options of gcc and clang whose value is the next argument (when not joined).
constexpr std::array separate_value{
    "-o",
    "-x",
    "-I",
    "-L",
    "-D",
    "-U",
    "-include",
    "-imacros",
    "-idirafter",
    "-iprefix",
    "-iwithprefix",
    "-iwithprefixbefore",
    "-isystem",
    "-isysroot",
    "-iquote",
    "-imultilib",
    "-imultiarch",
    "-MF",
    "-MT",
    "-MQ",
    "-Xlinker",
    "-Xassembler",
    "-Xpreprocessor",
    "-Xclang",
    "-T",
    "-u",
    "-z",
    "-e",
    "-aux-info",
    "--param",
    "-A",
    "-B",
    "-target",
    "-arch",
    "--sysroot",
    "-dumpbase",
    "-dumpdir",
    "-dumpbase-ext",
    "-wrapper",
    "-gcc-toolchain",
    "-specs",
    "-l",
    "-Xarch_host",
    "-Xarch_device",
    "-mllvm",
    "-ivfsoverlay",
};

// Options after which nothing is assembled or linked.
constexpr std::array query_exact{
    "-E",
    "-M",
    "-MM",
    "-fsyntax-only",
    "-###",
    "--version",
    "-dumpmachine",
    "-dumpversion",
    "-dumpfullversion",
    "-dumpspecs",
    "--target-help",
    "-print-multiarch",
    "-print-libgcc-file-name",
    "-print-search-dirs",
    "-print-multi-lib",
    "-print-multi-directory",
    "-print-multi-os-directory",
    "-print-sysroot",
    "-print-sysroot-headers-suffix",
    "--print-multiarch",
};

bool starts(std::string_view s, std::string_view prefix) {
    return s.starts_with(prefix);
}

// Compares by content, not by pointer: the string_view on the left makes == read the characters of
// the item.
template <size_t N> bool one_of(std::string_view s, const std::array<const char*, N>& list) {
    for (auto* item : list)
        if (s == item)
            return true;
    return false;
}

// -g options that set the debug level (the others, -gsplit-dwarf, -gz, -gno-..., -gcolumn-info
// and the like, only change how it is written).
bool sets_debug_level(std::string_view a) {
    if (a == "-g")
        return true;
    // The -gno- forms are turned away first, so that the tests below see only what follows a
    // positive -g.
    if (!starts(a, "-g") || starts(a, "-gno-"))
        return false;
    std::string_view rest = a.substr(2);
    if (rest.size() == 1 && rest[0] >= '0' && rest[0] <= '3')
        return true;
    // What follows the kind must be nothing, a plus sign or one digit from 0 to 3. So -ggdb3
    // leaves "3" and -gstabs+ leaves "+", and both count, while -gcodeview-ghash leaves "-ghash"
    // and does not.
    for (std::string_view kind : {"gdb", "stabs", "xcoff", "vms", "btf", "ctf", "codeview"}) {
        if (starts(rest, kind)) {
            std::string_view level = rest.substr(kind.size());
            if (level.empty() || level == "+" ||
                (level.size() == 1 && level[0] >= '0' && level[0] <= '3'))
                return true;
        }
    }
    // Seven characters are "dwarf-" and one more, as in -gdwarf-5; a longer tail such as that of
    // -gdwarf-64 does not match.
    if (rest == "dwarf" || (starts(rest, "dwarf-") && rest.size() == 7))
        return true;
    for (std::string_view clang :
         {"line-tables-only", "line-directives-only", "mlt", "full", "used"})
        if (rest == clang)
            return true;
    return false;
}

// An input file of a language that the compiler turns into assembly, or assembly itself.
bool assembled_suffix(std::string_view path) {
    auto dot = path.rfind('.');
    // A slash after the last dot means that the dot belongs to a folder: build.d/prog has no
    // suffix, though "d" is in the list below.
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos)
        return false;
    std::string_view suffix = path.substr(dot + 1);
    // The comparison keeps case, so both cases are listed where both count. An object or library,
    // such as x.o or x.a, matches nothing and stays a mere input.
    for (std::string_view s :
         {"c",   "i",   "ii",  "cc",  "cp",  "cxx", "cpp", "CPP", "c++", "C",   "s",
          "S",   "sx",  "m",   "mm",  "M",   "mi",  "mii", "f",   "F",   "for", "f90",
          "F90", "f95", "F95", "f03", "f08", "ads", "adb", "d",   "go",  "rs"})
        if (suffix == s)
            return true;
    return false;
}

// The -m options that pick the target or its ABI, which the runtime must share with the
// program: every other -m option changes only the code of the file it compiles.
bool picks_target(std::string_view a) {
    for (std::string_view exact :
         {"-m16", "-m32", "-m64", "-mx32", "-mthumb", "-marm", "-mbig-endian", "-mlittle-endian",
          "-mbe", "-mle", "-msoft-float", "-mhard-float"})
        if (a == exact)
            return true;
    // These carry their value after the equals sign, so the prefix is enough: -march=armv7-a
    // matches, while -mtune=native does not and is left out of the target flags.
    for (std::string_view prefix : {"-march=", "-mcpu=", "-mabi=", "-mfloat-abi=", "-mfpu="})
        if (starts(a, prefix))
            return true;
    return false;
}

// The arguments of a response file's text, as libiberty's buildargv splits them.
void split_response_file(std::string_view text, tlac::Args& out) {
    size_t i = 0;
    for (;;) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        if (i >= text.size())
            return;
        // An argument starts at the first character that is not a space, and is added even if it
        // ends up empty: a pair of quotes with nothing between them gives an empty argument.
        std::string arg;
        // Holds the quote character that is open, or 0. Quotes may open inside an argument: -DX="a
        // b" becomes the one argument -DX=a b. A quote that is not closed runs to the end of the
        // text.
        char quote = 0;
        for (; i < text.size(); ++i) {
            char c = text[i];
            if (quote == 0 && std::isspace(static_cast<unsigned char>(c)))
                break;
            // Tested before the quotes, so a backslash also escapes inside either kind of quotes,
            // and an escaped quote neither opens nor closes anything. A backslash that ends the
            // text has nothing to escape and is kept.
            if (c == '\\' && i + 1 < text.size()) {
                arg += text[++i];
            } else if (quote != 0 && c == quote) {
                quote = 0;
            } else if (quote == 0 && (c == '\'' || c == '"')) {
                quote = c;
            } else {
                arg += c;
            }
        }
        out.push_back(std::move(arg));
    }
}

// Appends to OUT in command-line order, putting the contents of a file where its @FILE stood. The
// depth limit ends a file that names itself: it is read at depths 0 to 10, and at depth 11 its
// @FILE is kept as an ordinary argument.
void expand_into(const tlac::Args& args, tlac::Args& out, int depth) {
    for (const auto& a : args) {
        if (a.size() < 2 || a[0] != '@' || depth > 10) {
            out.push_back(a);
            continue;
        }
        // The name is used as written; a nested one is not joined to the folder of the file that
        // holds it.
        auto text = tlac::read_file(a.substr(1));
        if (!text) {
            out.push_back(a);
            continue;
        }
        tlac::Args inner;
        split_response_file(*text, inner);
        expand_into(inner, out, depth + 1);
    }
}

} // namespace

tlac::Args expand_response_files(const tlac::Args& args) {
    tlac::Args out;
    expand_into(args, out, 0);
    return out;
}

Invocation read_invocation(const tlac::Args& given) {
    // Expansion comes before the walk because an option and its value may be split between the
    // command line and a response file; args[i + 1] then still finds the value.
    const tlac::Args args = expand_response_files(given);
    Invocation inv;
    bool query = false, stop_c = false, stop_s = false, inputs = false;
    std::string language = "none";
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view a = args[i];
        bool has_next = i + 1 < args.size();
        if (a.size() < 2 || a[0] != '-') { // a file, or "-" for standard input
            inputs = true;
            // While the language is "none" the suffix decides. After -x LANGUAGE the name no
            // longer matters, so `-x c -` makes standard input a source, except for header
            // languages such as c-header. A later `-x none` brings the suffix test back.
            if (language == "none" ? assembled_suffix(a) : !language.ends_with("-header")) {
                if (!inv.sources)
                    inv.first_source = args[i];
                inv.sources = true;
            }
            continue;
        }
        if (a == "-c")
            stop_c = true;
        else if (a == "-S")
            stop_s = true;
        else if (a == "-r")
            inv.relocatable = true;
        else if (a == "-pthread")
            inv.threads = true;
        else if (a == "-nostartfiles" || a == "-nostdlib" || a == "--no-standard-libraries")
            inv.own_start = true;
        else if (starts(a, "-T") || starts(a, "-Wl,-T") || starts(a, "-Wl,--script"))
            inv.linker_script = true;
        else if (one_of(a, query_exact) || starts(a, "-print-") || starts(a, "--print-") ||
                 starts(a, "--help"))
            query = true;
        else if (sets_debug_level(a))
            inv.debug_level_given = true;
        else if (a == "-Wl,-r" || a == "-Wl,--relocatable")
            inv.relocatable = true;

        // These checks stand apart from the chain above, since one argument may matter to both.
        // The size test leaves a bare -B to the next check, which takes its value too.
        if (picks_target(a) || starts(a, "--target=") || starts(a, "--sysroot=") ||
            starts(a, "--gcc-toolchain=") || (starts(a, "-B") && a.size() > 2))
            inv.target_flags.emplace_back(a);
        // Option and value are kept as neighbours, because neither means anything to the compiler
        // without the other.
        if ((a == "-target" || a == "--sysroot" || a == "-B" || a == "-gcc-toolchain") &&
            has_next) {
            inv.target_flags.emplace_back(a);
            inv.target_flags.push_back(args[i + 1]);
        }
        // A later -o replaces an earlier one.
        if (a == "-o" && has_next)
            inv.output = args[i + 1];
        else if (starts(a, "-o") && a.size() > 2)
            inv.output = a.substr(2);
        if (a == "-x" && has_next)
            language = args[i + 1];
        else if (starts(a, "-x") && a.size() > 2)
            language = a.substr(2);
        // A library counts as an input, so a command with only -lfoo is a link rather than a pass.
        if (starts(a, "-l") && a.size() > 2)
            inputs = true;
        // This must come last: the checks above read the value through args[i + 1] while i still
        // stands on the option. Without the step, the out.s of `-o out.s` would be taken for a
        // source. An option at the very end has no value to skip.
        if (one_of(a, separate_value) && has_next) {
            if (a == "-l")
                inputs = true;
            ++i;
        }
    }
    // The order is the precedence: a query wins over everything, and -S wins over -c when both are
    // given, wherever they stand.
    if (query || !inputs)
        inv.mode = Mode::pass;
    else if (stop_s)
        inv.mode = Mode::assembly;
    else if (stop_c)
        inv.mode = Mode::compile;
    else
        inv.mode = Mode::link;
    return inv;
}

} // namespace tlac_cc
