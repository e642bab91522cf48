/*
 * Converts trace forms to names and option text and back, and leaves architecture lookups to
 * tlac::arch; settings_option and read_settings_option both spell out the option's layout, so a
 * change to one must be made in the other.
 */
#include "target.hpp"

#include "predefined_macros.hpp"

#include <array>
#include <cstdio>
#include <string>

namespace tlac_cc {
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
    // A null TARGET comes back as null.
    return target && target->firmware && form == Form::step ? target_named(target->step_kit)
                                                            : target;
}

std::string_view ahead_name(Form form) {
    return form == Form::step ? "macro.s" : form == Form::count ? "count.s" : "hit.s";
}

std::string settings_option(Form form, bool before, unsigned long long kit) {
    char hash[17];
    // Padded to a fixed 16 digits (0x2a gives 000000000000002a), the width that
    // read_settings_option counts on; the 17th byte is the terminator.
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
            // For "count:after:", 12 characters, only a rest of exactly 28 matches; FORM and
            // BEFORE stay untouched unless this returns true.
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
    std::string_view refused;
    const Target* target = tlac::arch::architecture_of_macros(macros, refused);
    why = refused;
    return target;
}

} // namespace tlac_cc
