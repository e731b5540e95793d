// The tray icon, its four-entry menu and their handlers.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "desktop_services.h"
#include "shell/shell.h"

namespace ormel {

inline constexpr std::string_view kOpenItem = "open";
inline constexpr std::string_view kAutostartItem = "autostart";
inline constexpr std::string_view kQuitItem = "quit";

// Creates the menu (open, autostart checked from the real start-at-login state, separator,
// quit) and the tray icon `ormel-tray`: the given image alone, or the compiled-in one with
// its other sizes and its icon-theme name. A tray image that cannot be decoded, or a shell
// error, is returned. The menu's handler keeps `desktop`, which outlives the tray.
shell::Result<void> build_tray(shell::App& app, DesktopServices& desktop, std::span<const std::uint8_t> tray_png);
shell::Result<void> build_tray(shell::App& app, DesktopServices& desktop);

// A left-button release shows the main window; every other event does nothing.
void handle_tray_event(shell::App& app, const shell::TrayEvent& event);

// The menu actions, by whole, case-sensitive item id. `autostart` flips the real
// start-at-login state (never the check mark's) and then shows the state read back.
void handle_tray_menu(shell::App& app, DesktopServices& desktop, shell::MenuItem& autostart_item,
                      std::string_view item_id);

}  // namespace ormel
