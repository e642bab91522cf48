/*
 * Finds the program's companions at run time. Each lookup starts from an environment variable, if
 * it has one, and then from the folder of the running executable, so a moved tree still works.
 */
#include "locate.hpp"

#include "file_system.hpp"
#include "paths.hpp"
#include "processes.hpp"

#include <cstdlib>

namespace tlac_cc {
namespace {

std::string self_folder() {
    std::string self = tlac::self_path();
    return self.empty() ? std::string() : tlac::directory_of(self);
}

// A variable set to nothing counts as unset.
std::string from_env(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : "";
}

// The first of FOLDER/RELATIVE for the build folder's layout, then FOLDER/../RELATIVE for an
// install's, that holds MEMBER.
std::string beside_self(const std::string& relative, const std::string& member) {
    std::string folder = self_folder();
    if (folder.empty())
        return {};
    // From /opt/bin this tries /opt/bin/RELATIVE, then /opt/bin/../RELATIVE. An empty MEMBER asks
    // only that the folder exists.
    for (const std::string& candidate : {folder + "/" + relative, folder + "/../" + relative}) {
        std::string probe = member.empty() ? candidate : candidate + "/" + member;
        if (member.empty() ? tlac::is_directory(probe) : tlac::is_file(probe))
            return candidate;
    }
    return {};
}

} // namespace

std::string find_kit() {
    std::string env = from_env("TLAC_CC_KIT");
    if (!env.empty())
        return env;
    return beside_self("share/tlac/trace", "");
}

std::string find_tlac() {
    std::string env = from_env("TLAC_CC_TLAC");
    // No fallback follows: a setting that finds nothing gives an empty result.
    if (!env.empty())
        return tlac::find_program(env);
    std::string folder = self_folder();
    if (!folder.empty() && tlac::is_file(folder + "/tlac"))
        return folder + "/tlac";
    return tlac::find_program("tlac");
}

std::string find_front_folder() {
    return beside_self("libexec/tlac", "as");
}

} // namespace tlac_cc
