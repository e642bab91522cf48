/*
 * Reads a compiler's arguments once, from left to right, and sums them up as a mode, the target
 * flags, the output name and a few facts about inputs and debug options. The scan has to know
 * which options take the next argument as their value, or that value would be taken for an input
 * file. The language set by -x is carried along, as it governs the inputs that follow it. The mode
 * is chosen only after the last argument, since a query or stop option may stand anywhere.
 */
#include "invocation.hpp"

#include <array>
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

// The item becomes a string_view for the comparison, so the text is compared and not the pointers.
// Only whole arguments match: "-MD" is not taken for the query "-M".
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
    if (!starts(a, "-g") || starts(a, "-gno-"))
        return false;
    // What follows "-g" decides. "-g3" leaves "3", a bare level; "-ggdb3" leaves "gdb3", a format
    // with level 3; "-gstabs+" leaves a "+". "-gsplit-dwarf" leaves "split-dwarf", which matches
    // nothing below, so it does not count as a level.
    std::string_view rest = a.substr(2);
    if (rest.size() == 1 && rest[0] >= '0' && rest[0] <= '3')
        return true;
    for (std::string_view kind : {"gdb", "stabs", "xcoff", "vms", "btf", "ctf", "codeview"}) {
        if (starts(rest, kind)) {
            std::string_view level = rest.substr(kind.size());
            if (level.empty() || level == "+" ||
                (level.size() == 1 && level[0] >= '0' && level[0] <= '3'))
                return true;
        }
    }
    // Seven characters are "dwarf-" and a single one for the version, as in "-gdwarf-5".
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
    // A dot before the last slash belongs to a folder: "build.d/main" has no suffix.
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos)
        return false;
    // Case matters here, as "C" and "c" are separate entries. Objects, archives and headers are
    // not listed, so "main.o" is an input but not a source.
    std::string_view suffix = path.substr(dot + 1);
    for (std::string_view s :
         {"c",   "i",   "ii",  "cc",  "cp",  "cxx", "cpp", "CPP", "c++", "C",   "s",
          "S",   "sx",  "m",   "mm",  "M",   "mi",  "mii", "f",   "F",   "for", "f90",
          "F90", "f95", "F95", "f03", "f08", "ads", "adb", "d",   "go",  "rs"})
        if (suffix == s)
            return true;
    return false;
}

} // namespace

// For "-c -o x.o main.c", -c sets stop_c, -o stores "x.o" and skips it, and main.c sets inputs and
// sources, which gives Mode::compile.
Invocation read_invocation(const Args& args) {
    Invocation inv;
    bool query = false, stop_c = false, stop_s = false, inputs = false;
    std::string language = "none";
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view a = args[i];
        bool has_next = i + 1 < args.size();
        if (a.size() < 2 || a[0] != '-') { // a file, or "-" for standard input
            inputs = true;
            // An explicit -x language overrides the suffix, so "-x c notes.txt" counts as a
            // source. Languages such as "c-header" do not.
            if (language == "none" ? assembled_suffix(a) : !language.ends_with("-header"))
                inv.sources = true;
            continue;
        }
        if (a == "-c")
            stop_c = true;
        else if (a == "-S")
            stop_s = true;
        else if (a == "-r")
            inv.relocatable = true;
        else if (one_of(a, query_exact) || starts(a, "-print-") || starts(a, "--print-") ||
                 starts(a, "--help"))
            query = true;
        else if (sets_debug_level(a))
            inv.debug_level_given = true;
        else if (a == "-Wl,-r" || a == "-Wl,--relocatable")
            inv.relocatable = true;

        // Both spellings must be kept, since the probe and the runtime object are made with these
        // flags and would otherwise be for another target than the build. A value in an argument
        // of its own is stored right after its option, so that the pair stays together.
        if (starts(a, "-m") || starts(a, "--target=") || starts(a, "--sysroot=") ||
            starts(a, "--gcc-toolchain=") || (starts(a, "-B") && a.size() > 2))
            inv.target_flags.emplace_back(a);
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
        // A library is an input to link but nothing to assemble, so "-lfoo" alone makes a link
        // with sources false.
        if (starts(a, "-l") && a.size() > 2)
            inputs = true;
        if (one_of(a, separate_value) && has_next) {
            if (a == "-l")
                inputs = true;
            // Steps over the value, already read above where it matters. Without this the "x.c" in
            // "-MT x.c" would count as a source.
            ++i;
        }
    }
    // The order is a ranking: a query beats everything, and -S beats -c when both are given.
    // Without inputs there is nothing to build, whatever the other options say.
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
