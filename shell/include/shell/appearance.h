// Whether the engine shows pages in their dark colours (CSS prefers-color-scheme), told from
// the desktop's theme settings before any page exists. The facts are gathered by the
// backend; the rule is pure, so it can be tested on any machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace shell {

struct ThemeFacts {
    bool prefer_dark = false;                 // the toolkit's "prefer the dark theme" setting
    std::string theme_name;                   // the toolkit's theme name setting
    std::optional<std::string> theme_switch;  // the toolkit's theme variable (name[:variant])
};

// The engine's own rule: the dark preference, or the theme's name (the variable's where it is
// set, the setting's otherwise) ending in "-dark" in any case, or the variable naming the
// variant "dark". The theme's actual colours play no part.
bool engine_prefers_dark(const ThemeFacts& facts);

// "#rrggbb" of a 0xRRGGBB colour.
std::string css_colour(std::uint32_t rgb);

}  // namespace shell
