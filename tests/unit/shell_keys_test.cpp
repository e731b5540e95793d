/*
 * Checks how a key press with its modifiers, and separately a mouse button number, turns into a
 * window action. Both mappings are called as plain functions on constant input, so no window or
 * event loop is needed and no case depends on another. The key table pairs shortcuts with near
 * misses, which must give None so that typing and caret movement stay with the page.
 */
#include <gtest/gtest.h>

#include "shell/keys.h"

namespace {

using shell::Key;
using shell::KeyAction;
using shell::Modifiers;

constexpr Modifiers kNone{};
constexpr Modifiers kCtrl{.ctrl = true};
constexpr Modifiers kShift{.shift = true};
constexpr Modifiers kAlt{.alt = true};
constexpr Modifiers kCtrlShift{.ctrl = true, .shift = true};
constexpr Modifiers kCtrlAlt{.ctrl = true, .alt = true};
constexpr Modifiers kSuper{.super = true};
// Designated initializers have to follow the order in which the fields are declared, hence shift
// before alt.
constexpr Modifiers kAltShift{.shift = true, .alt = true};

// An extra modifier is not ignored: Alt+Left goes back, but Alt+Shift+Left does nothing. Where
// Shift does count, it picks another action, as F3 finds the next match and Shift+F3 the previous
// one.
TEST(ShellKeys, Table) {
    struct Case {
        const char* name;
        Key key;
        Modifiers mods;
        KeyAction action;
    } cases[] = {
        {"F5", Key::F5, kNone, KeyAction::Reload},
        {"Ctrl+R", Key::R, kCtrl, KeyAction::Reload},
        {"Shift+F5", Key::F5, kShift, KeyAction::ReloadBypassingCache},
        {"Ctrl+F5", Key::F5, kCtrl, KeyAction::ReloadBypassingCache},
        {"Ctrl+Shift+R", Key::R, kCtrlShift, KeyAction::ReloadBypassingCache},
        {"R alone is typing", Key::R, kNone, KeyAction::None},
        {"Shift+R is typing", Key::R, kShift, KeyAction::None},
        {"Ctrl+Alt+R", Key::R, kCtrlAlt, KeyAction::None},
        {"Alt+Left", Key::Left, kAlt, KeyAction::Back},
        {"Alt+Right", Key::Right, kAlt, KeyAction::Forward},
        {"Left moves the caret", Key::Left, kNone, KeyAction::None},
        {"Ctrl+Left moves by word", Key::Left, kCtrl, KeyAction::None},
        {"Alt+Shift+Left", Key::Left, kAltShift, KeyAction::None},
        {"Ctrl+P", Key::P, kCtrl, KeyAction::Print},
        {"Ctrl+Shift+P", Key::P, kCtrlShift, KeyAction::None},
        {"F11", Key::F11, kNone, KeyAction::ToggleFullscreen},
        {"Shift+F11", Key::F11, kShift, KeyAction::None},
        {"Ctrl+F", Key::F, kCtrl, KeyAction::Find},
        {"F alone is typing", Key::F, kNone, KeyAction::None},
        {"F3", Key::F3, kNone, KeyAction::FindNext},
        {"Shift+F3", Key::F3, kShift, KeyAction::FindPrevious},
        {"Super+F5 is the desktop's", Key::F5, kSuper, KeyAction::None},
        {"any other key", Key::Other, kCtrl, KeyAction::None},
    };
    // EXPECT_EQ carries on after a mismatch, so one run reports every wrong row by its name.
    for (const Case& c : cases) EXPECT_EQ(shell::key_action(c.key, c.mods), c.action) << c.name;
}

TEST(ShellKeys, MouseButtons) {
    EXPECT_EQ(shell::mouse_button_action(8), KeyAction::Back);
    EXPECT_EQ(shell::mouse_button_action(9), KeyAction::Forward);
    // Button 10 lies just past the two that navigate, so a check for 8 and above would fail here.
    for (unsigned other : {1u, 2u, 3u, 10u}) EXPECT_EQ(shell::mouse_button_action(other), KeyAction::None) << other;
}

}  // namespace
