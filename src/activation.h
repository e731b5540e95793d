// Bringing the main window forward, and turning a close request into hiding.
#pragma once

#include "shell/shell.h"

namespace ormel {

// Shows, restores from minimized and focuses the window `main`, in this order; every step
// runs whatever the others did, and errors are dropped. No window: nothing happens.
void show_main_window(shell::App& app);

// The window-event handler: on a close request, vetoes the close and hides the window that
// was asked to close. Every other event is ignored.
void on_close_request(shell::App& app, shell::Window& window, const shell::WindowEvent& event);

}  // namespace ormel
