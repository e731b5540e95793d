/*
 * Decides from the desktop's theme facts whether pages should be dark, and writes colours as CSS
 * text.
 */
#include "shell/appearance.h"

#include <cctype>
#include <cstdio>
#include <string_view>

namespace shell {
namespace {

// Ignores the case of the name only; kSuffix must stay lower case.
bool ends_with_dark(std::string_view name) {
    constexpr std::string_view kSuffix = "-dark";
    if (name.size() < kSuffix.size()) return false;
    const std::string_view tail = name.substr(name.size() - kSuffix.size());
    for (std::size_t i = 0; i < kSuffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(tail[i])) != kSuffix[i]) return false;
    return true;
}

}  // namespace

bool engine_prefers_dark(const ThemeFacts& facts) {
    if (facts.prefer_dark) return true;
    if (facts.theme_switch) {
        // "Name:variant" picks the theme and its variant and overrides the setting.
        const std::string_view value = *facts.theme_switch;
        const auto colon = value.find(':');
        if (colon != std::string_view::npos && value.substr(colon + 1) == "dark") return true;
        // Any other variant leaves the decision to the name: "Foo-dark:light" is still dark.
        // Without a colon, npos makes substr take the whole value.
        return ends_with_dark(value.substr(0, colon));
    }
    return ends_with_dark(facts.theme_name);
}

std::string css_colour(std::uint32_t rgb) {
    // Exactly "#", six digits and the terminating zero; the mask keeps it so, turning 0xFF00AB12
    // into "#00ab12".
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(rgb & 0xffffffu));
    return text;
}

}  // namespace shell
