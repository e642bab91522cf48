#include "marks.hpp"

#include "descriptors.hpp"

#include <string_view>

namespace tlac_cc {

std::vector<Form> marked_forms(const std::string& file) {
    std::vector<Form> forms;
    const int fd = tlac::open_for_reading(file);
    if (fd < 0)
        return forms;
    // A byte scan for the settings text, not a reading of the ELF file: an archive's members
    // are found alike. What is kept between reads is enough for a mark cut by a read.
    constexpr std::size_t longest = 64;
    std::string window;
    char buffer[1 << 16];
    for (tlac::IoResult got; (got = tlac::read_some(fd, buffer, sizeof buffer)).count > 0;) {
        window.append(buffer, got.count);
        std::size_t at = 0, scanned = 0;
        while ((at = window.find(settings_prefix, at)) != std::string::npos) {
            const std::size_t end = window.find('\n', at);
            if (end == std::string::npos && window.size() - at < longest)
                break; // the rest of this mark comes with the next read
            const std::string_view mark = std::string_view(window).substr(
                at, (end == std::string::npos ? at + longest : end) - at);
            Form form;
            bool before;
            if (read_settings_option(mark, form, before))
                forms.push_back(form);
            at += settings_prefix.size();
            scanned = at;
        }
        const std::size_t keep =
            std::max(scanned, window.size() > longest ? window.size() - longest : 0);
        window.erase(0, std::min(keep, window.size()));
    }
    tlac::close_descriptor(fd);
    return forms;
}

} // namespace tlac_cc
