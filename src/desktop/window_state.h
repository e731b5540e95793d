// Saves and restores the windows' size, position, maximized, visible, decorated and
// fullscreen state in $XDG_CONFIG_HOME/<identifier>/.window-state.json.
#pragma once

#include <memory>
#include <string>

#include "shell/shell.h"

namespace ormel::desktop {

class WindowStateService : public shell::Service {
public:
    explicit WindowStateService(std::string identifier);
    ~WindowStateService() override;
    [[nodiscard]] std::string_view name() const override { return "window-state"; }
    shell::Result<Flow> init(shell::App& app) override;  // loads the file
    void on_window_created(shell::App& app, shell::Window& window) override;  // restores
    void on_window_event(shell::App& app, shell::Window& window, const shell::WindowEvent& event) override;
    void on_exit(shell::App& app) override;  // refreshes and saves

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace ormel::desktop
