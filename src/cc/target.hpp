// The forms of the trace kit, tlac-cc's settings option, and the target of a compiler.
#pragma once

#include "architecture.hpp"

#include <string>
#include <string_view>

namespace tlac_cc {

enum class Form { step, count, hit };

std::string_view form_name(Form form);

// The kit file that goes ahead of the program in FORM (it defines DEBUG_CODE); the step form
// also puts step.s after it.
std::string_view ahead_name(Form form);

// The assembler option that hands tlac-cc's settings to its front, "--tlac-cc=FORM:PLACE:KIT":
// on the compiler's command line (-Wa,), so that a compiler cache in front of the compiler
// (ccache, sccache) keys its objects on them. KIT: a hash of the kit's files and of tlac.
constexpr std::string_view settings_prefix = "--tlac-cc=";
std::string settings_option(Form form, bool before, unsigned long long kit);
// The form and the place of a settings option; false when ARG is not a valid one.
bool read_settings_option(std::string_view arg, Form& form, bool& before);

// The architectures that the kit serves, and what each needs (src/lib/arch).
using Target = tlac::arch::Architecture;

// The kit that serves FORM on TARGET (a firmware kit has no step form of its own).
const Target* kit_target(const Target* target, Form form);

// The target of the compiler's predefined macros (the output of `-E -dM`), or nullptr with
// WHY saying what the kit does not serve.
const Target* target_from_macros(std::string_view macros, std::string& why);

// The target of a kit folder name, for the assembler front.
const Target* target_named(std::string_view arch);

} // namespace tlac_cc
