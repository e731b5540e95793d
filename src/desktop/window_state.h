// Saves and restores the windows' size, position, maximized, visible, decorated and
// fullscreen state in one file that the platform keeps (a TextStore; on Linux
// $XDG_CONFIG_HOME/<identifier>/.window-state.json).
#pragma once

#include <memory>
#include <string>

#include "desktop/window_state_file.h"
#include "shell/shell.h"

namespace ormel::desktop {

class WindowStateService : public shell::Service {
public:
    explicit WindowStateService(std::unique_ptr<TextStore> store);
    ~WindowStateService() override;
    WindowStateService(const WindowStateService&) = delete;
    WindowStateService& operator=(const WindowStateService&) = delete;

    [[nodiscard]] std::string_view name() const override { return "window-state"; }
    shell::Result<Flow> init(shell::App& app) override;                       // loads the file
    void on_window_created(shell::App& app, shell::Window& window) override;  // restores
    void on_window_event(shell::App& app, shell::Window& window, const shell::WindowEvent& event) override;
    void on_exit(shell::App& app) override;  // refreshes and saves

    // The records as they stand (a copy), and where they are saved ("" when the
    // configuration folder cannot be resolved).
    [[nodiscard]] WindowStateMap records() const;
    [[nodiscard]] std::string file_path() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace ormel::desktop
