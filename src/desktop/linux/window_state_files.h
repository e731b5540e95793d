// The window-state file on Linux: $XDG_CONFIG_HOME/<identifier>/.window-state.json.
#pragma once

#include <string>
#include <string_view>

#include "desktop/window_state_file.h"
#include "shell/result.h"

namespace ormel::desktop {

// `config_folder`/<identifier>, by default in $XDG_CONFIG_HOME (GLib's user configuration
// folder); fails for an identifier that is empty or would leave that folder.
[[nodiscard]] shell::Result<std::string> window_state_folder(std::string_view identifier,
                                                             std::string_view config_folder = {});

class FileWindowStateStore final : public WindowStateStore {
public:
    // `config_folder` in place of the user's configuration folder: tests, which cannot move
    // GLib's cached one.
    explicit FileWindowStateStore(std::string_view identifier, std::string_view config_folder = {});

    [[nodiscard]] std::string location() const override;
    [[nodiscard]] std::optional<std::string> load() override;
    shell::Result<void> save(std::string_view text) override;

private:
    std::string folder_;  // "" when the configuration folder cannot be resolved
};

}  // namespace ormel::desktop
