/*
 * Maps keyboard chords and mouse buttons to the shell's actions. Both functions depend on their
 * arguments alone and answer KeyAction::None for whatever they do not bind.
 */
#include "shell/keys.h"

namespace shell {

KeyAction key_action(Key key, Modifiers mods) {
    // Super belongs to the desktop.
    if (mods.super) return KeyAction::None;
    // Each flag names an exact set of modifiers, so an extra one breaks the match: Ctrl+Alt+P is
    // not ctrl_only and gives None.
    const bool none = !mods.ctrl && !mods.shift && !mods.alt;
    const bool ctrl_only = mods.ctrl && !mods.shift && !mods.alt;
    const bool ctrl_shift = mods.ctrl && mods.shift && !mods.alt;
    const bool shift_only = mods.shift && !mods.ctrl && !mods.alt;
    const bool alt_only = mods.alt && !mods.ctrl && !mods.shift;
    switch (key) {
        case Key::F5:
            if (none) return KeyAction::Reload;
            // Ctrl+Shift+F5 fits neither flag and falls through to None, while Ctrl+Shift+R does
            // bypass the cache.
            if (shift_only || ctrl_only) return KeyAction::ReloadBypassingCache;
            return KeyAction::None;
        case Key::R:
            if (ctrl_only) return KeyAction::Reload;
            if (ctrl_shift) return KeyAction::ReloadBypassingCache;
            return KeyAction::None;
        case Key::Left:
            return alt_only ? KeyAction::Back : KeyAction::None;
        case Key::Right:
            return alt_only ? KeyAction::Forward : KeyAction::None;
        case Key::P:
            return ctrl_only ? KeyAction::Print : KeyAction::None;
        case Key::F11:
            return none ? KeyAction::ToggleFullscreen : KeyAction::None;
        case Key::F:
            return ctrl_only ? KeyAction::Find : KeyAction::None;
        case Key::F3:
            if (none) return KeyAction::FindNext;
            if (shift_only) return KeyAction::FindPrevious;
            return KeyAction::None;
        case Key::Other:
            return KeyAction::None;
    }
    // Every case above returns, so this is reached only by a value that is none of the named keys.
    return KeyAction::None;
}

KeyAction mouse_button_action(unsigned button) {
    if (button == 8) return KeyAction::Back;
    if (button == 9) return KeyAction::Forward;
    return KeyAction::None;
}

}  // namespace shell
