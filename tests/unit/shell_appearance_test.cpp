// Whether the engine will show a page's dark colours, from the desktop's theme settings. Each
// case but the empty theme name was tried against the engine itself (a launcher page in each
// setting).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/appearance.h"

namespace {

TEST(Appearance, DarkAsTheEngineTellsIt) {
    const struct {
        bool prefer_dark;
        const char* theme;
        std::optional<std::string> variable;
        bool dark;
    } cases[] = {
        {false, "Adwaita", std::nullopt, false},
        {true, "Adwaita", std::nullopt, true},
        {false, "Adwaita-dark", std::nullopt, true},
        {false, "Adwaita-Dark", std::nullopt, true},
        {false, "HighContrastInverse", std::nullopt, false},  // dark colours, but not by name
        {false, "darkness", std::nullopt, false},
        {false, "", std::nullopt, false},
        {false, "Adwaita", "Adwaita:dark", true},
        {false, "Adwaita", "Adwaita:DARK", false},
        {false, "Adwaita", "Adwaita-dark", true},
        {false, "Adwaita", "Adwaita", false},
        {false, "Adwaita", "Adwaita:light", false},
        {false, "Adwaita-dark", "Adwaita", false},  // the variable overrides the setting
        {true, "Adwaita", "Adwaita", true},
        {false, "Adwaita-dark", "", false},  // set, even empty
    };
    for (const auto& c : cases) {
        shell::ThemeFacts facts;
        facts.prefer_dark = c.prefer_dark;
        facts.theme_name = c.theme;
        facts.theme_switch = c.variable;
        EXPECT_EQ(shell::engine_prefers_dark(facts), c.dark)
            << c.prefer_dark << " " << c.theme << " " << c.variable.value_or("-");
    }
}

TEST(Appearance, CssColour) {
    EXPECT_EQ(shell::css_colour(0xfbf8f2), "#fbf8f2");
    EXPECT_EQ(shell::css_colour(0x00000a), "#00000a");
    EXPECT_EQ(shell::css_colour(0xff123456), "#123456");  // no alpha
}

}  // namespace
