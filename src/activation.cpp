#include "activation.h"

#include "config.h"

namespace ormel {

void show_main_window(shell::App& app) {
    shell::Window* window = app.window(kMainWindow);
    if (!window) return;
    // Focus comes last: the shell focuses only a visible, unminimized window.
    (void)window->show();
    (void)window->unminimize();
    (void)window->set_focus();
}

void on_close_request(shell::App& /*app*/, shell::Window& window, const shell::WindowEvent& event) {
    if (event.kind != shell::WindowEvent::Kind::CloseRequested) return;
    // The veto must be given before the handler returns, while the shell still asks.
    if (event.prevent_close) *event.prevent_close = true;
    (void)window.hide();
}

}  // namespace ormel
