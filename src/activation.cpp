#include "activation.h"

#include <algorithm>

#include "config.h"
#include "shell/log.h"

namespace ormel {

namespace {

constexpr std::string_view kLogDomain = "ormel-window";

}  // namespace

bool set_window_aside(shell::Window& window) {
    if (window.can_activate()) {
        shell::log::dropped(kLogDomain, window.minimize(), "minimize");
        return true;
    }
    shell::log::warning(kLogDomain,
                        "closing leaves the window open: there is no tray icon to bring it back, and this desktop lets "
                        "no program bring back a minimized window of its own");
    return false;
}

void show_main_window(shell::App& app) {
    shell::Window* window = app.window(kMainWindow);
    if (!window) return;
    // Focus comes last: the shell focuses only a visible, unminimized window.
    shell::log::dropped(kLogDomain, window->show(), "show");
    shell::log::dropped(kLogDomain, window->unminimize(), "unminimize");
    shell::log::dropped(kLogDomain, window->set_focus(), "focus");
}

void on_close_request(shell::App& app, shell::Window& window, const shell::WindowEvent& event) {
    if (event.kind != shell::WindowEvent::Kind::CloseRequested) return;
    // The veto must be given before the handler returns, while the shell still asks.
    if (event.prevent_close) *event.prevent_close = true;
    // Hidden with no tray icon to show it, the window would be lost to the user: without a
    // tray host it is set aside instead.
    const shell::Tray* tray = app.tray(kTrayId);
    if (tray && tray->has_host())
        shell::log::dropped(kLogDomain, window.hide(), "hide");
    else
        set_window_aside(window);
}

void on_tray_host_change(shell::App& app, bool has_host) {
    if (has_host) return;
    shell::Window* window = app.window(kMainWindow);
    if (!window || window->is_visible().value_or(true)) return;
    // The hidden window had only the tray icon to come back by: it is shown as a close
    // without a tray host leaves it.
    if (window->can_activate()) shell::log::dropped(kLogDomain, window->minimize(), "minimize");
    shell::log::dropped(kLogDomain, window->show(), "show");
}

bool asks_to_quit(const std::vector<std::string>& args) {
    return args.size() > 1 && std::find(args.begin() + 1, args.end(), kQuitSwitch) != args.end();
}

shell::Result<shell::Service::Flow> QuitSwitchService::init(shell::App& app) {
    if (asks_to_quit(app.args())) return Flow{.exit = true, .code = 0};
    return Flow{};
}

void on_second_launch(shell::App& app, const std::vector<std::string>& args) {
    // What the tray's Quit does.
    if (asks_to_quit(args))
        app.exit(0);
    else
        show_main_window(app);
}

}  // namespace ormel
