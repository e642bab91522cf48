#include "target.hpp"

#include <array>
#include <cstdio>
#include <string>

namespace tlac_cc {
namespace {

// The value of `#define NAME VALUE` in MACROS; nullopt-like empty view with FOUND false.
std::string_view macro(std::string_view macros, std::string_view name, bool& found) {
    std::string key = "#define " + std::string(name) + " ";
    std::string key_bare = "#define " + std::string(name) + "\n";
    for (size_t at = 0; at < macros.size();) {
        size_t end = macros.find('\n', at);
        if (end == std::string_view::npos)
            end = macros.size();
        std::string_view line = macros.substr(at, end - at);
        if (line.starts_with(key)) {
            found = true;
            return line.substr(key.size());
        }
        if (line == key_bare.substr(0, key_bare.size() - 1)) {
            found = true;
            return {};
        }
        at = end + 1;
    }
    found = false;
    return {};
}

bool defined(std::string_view macros, std::string_view name) {
    bool found = false;
    macro(macros, name, found);
    return found;
}

} // namespace

std::string_view form_name(Form form) {
    switch (form) {
    case Form::step:
        return "step";
    case Form::count:
        return "count";
    case Form::hit:
        return "hit";
    }
    return "step";
}

const Target* kit_target(const Target* target, Form form) {
    return target && target->firmware && form == Form::step ? target_named(target->step_kit)
                                                            : target;
}

std::string_view ahead_name(Form form) {
    return form == Form::step ? "macro.s" : form == Form::count ? "count.s" : "hit.s";
}

std::string settings_option(Form form, bool before, unsigned long long kit) {
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", kit);
    return std::string(settings_prefix) + std::string(form_name(form)) +
           (before ? ":before:" : ":after:") + hash;
}

bool read_settings_option(std::string_view arg, Form& form, bool& before) {
    if (!arg.starts_with(settings_prefix))
        return false;
    arg.remove_prefix(settings_prefix.size());
    for (Form f : {Form::step, Form::count, Form::hit}) {
        for (bool b : {false, true}) {
            std::string head = std::string(form_name(f)) + (b ? ":before:" : ":after:");
            if (arg.starts_with(head) && arg.size() == head.size() + 16) {
                form = f;
                before = b;
                return true;
            }
        }
    }
    return false;
}

const Target* target_named(std::string_view arch) {
    return tlac::arch::architecture_named(arch);
}

const Target* target_from_macros(std::string_view macros, std::string& why) {
    bool found = false;
    std::string_view order = macro(macros, "__BYTE_ORDER__", found);
    if (found && order == "__ORDER_BIG_ENDIAN__") {
        why = "big-endian code (the kit and its counts file are little-endian only)";
        return nullptr;
    }
    if (defined(macros, "__x86_64__")) {
        if (defined(macros, "__ILP32__")) {
            why = "x86-64 with 32-bit pointers (x32)";
            return nullptr;
        }
        return target_named("x86_64");
    }
    if (defined(macros, "__aarch64__"))
        return target_named("aarch64");
    if (defined(macros, "__arm__")) {
        const bool m_profile = macro(macros, "__ARM_ARCH_PROFILE", found) == "77";
        if (m_profile && !defined(macros, "__linux__")) {
            if (defined(macros, "__ARM_ARCH_6M__") || defined(macros, "__ARM_ARCH_8M_BASE__"))
                return target_named("armv6m");
            return target_named("armv7m");
        }
        return target_named("arm");
    }
    if (defined(macros, "__riscv")) {
        if (macro(macros, "__riscv_xlen", found) == "64")
            return target_named("riscv64");
        if (macro(macros, "__riscv_xlen", found) == "32" && !defined(macros, "__linux__"))
            return target_named("riscv32");
        why = "RISC-V other than 64-bit, or RV32 with an OS";
        return nullptr;
    }
    if (defined(macros, "__i386__"))
        why = "32-bit x86";
    else
        why = "this architecture";
    return nullptr;
}

} // namespace tlac_cc
