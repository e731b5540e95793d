// Bringing the main window forward, and turning a close request into hiding.
#pragma once

#include <string>
#include <vector>

#include "shell/shell.h"

namespace ormel {

// Shows, restores from minimized and focuses the window `main`, in this order; every step
// runs whatever the others did, and errors are dropped. No window: nothing happens.
void show_main_window(shell::App& app);

// What a close does where no tray icon can bring the window back: minimizes it, so it stays
// in the dock and the window switcher, where the shell can bring it back (true); otherwise
// leaves it as it is and says why on the log (false).
bool set_window_aside(shell::Window& window);

// The window-event handler: on a close request, vetoes the close and hides the window that
// was asked to close, or sets it aside (set_window_aside) when no tray host could show the
// tray icon. Every other event is ignored.
void on_close_request(shell::App& app, shell::Window& window, const shell::WindowEvent& event);

// The tray's host went away (has_host false): a hidden window `main` is shown, minimized
// where the shell can bring it back, as a close without a tray host would have left it. A
// host that comes back needs nothing: the tray registers with it itself.
void on_tray_host_change(shell::App& app, bool has_host);

// Whether a launch's arguments (the program path first) hold the quit switch, exactly.
[[nodiscard]] bool asks_to_quit(const std::vector<std::string>& args);

// The running instance's answer to a second launch: the quit switch ends it as the tray's
// Quit does; any other launch brings the window forward.
void on_second_launch(shell::App& app, const std::vector<std::string>& args);

// Registered right after the single-instance service: a launch with the quit switch that
// found no running instance to hand it to ends at once with status 0, starting nothing.
class QuitSwitchService final : public shell::Service {
public:
    [[nodiscard]] std::string_view name() const override { return "quit-switch"; }
    shell::Result<Flow> init(shell::App& app) override;
};

}  // namespace ormel
