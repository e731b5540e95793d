// The window's own keys and mouse buttons: which action a key with its modifiers asks for.
// Pure, so the table can be tested without a display.
#pragma once

namespace shell {

// The keys the window acts on; every other key is the page's.
enum class Key { Other, F3, F5, F11, Left, Right, F, P, R };

struct Modifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
};

enum class KeyAction {
    None,  // the page's key
    Reload,
    ReloadBypassingCache,
    Back,
    Forward,
    Print,
    ToggleFullscreen,
    Find,
    FindNext,
    FindPrevious,
};

[[nodiscard]] KeyAction key_action(Key key, Modifiers mods);

// X11 numbers the mouse's side buttons 8 (back) and 9 (forward).
[[nodiscard]] KeyAction mouse_button_action(unsigned button);

}  // namespace shell
