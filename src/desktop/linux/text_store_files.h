// The desktop services' text files on Linux: $XDG_CONFIG_HOME/<identifier>/<name>
// (.window-state.json, .site-permissions.json), read as regular files only and replaced
// atomically.
#pragma once

#include <string>
#include <string_view>

#include "desktop/text_store.h"
#include "shell/result.h"

namespace ormel::desktop {

// `config_folder`/<identifier>, by default in $XDG_CONFIG_HOME (GLib's user configuration
// folder); fails for an identifier that is empty or would leave that folder.
[[nodiscard]] shell::Result<std::string> application_folder(std::string_view identifier,
                                                            std::string_view config_folder = {});

class FileTextStore final : public TextStore {
public:
    // `config_folder` in place of the user's configuration folder: tests, which cannot move
    // GLib's cached one.
    FileTextStore(std::string_view identifier, StoredFile file, std::string_view config_folder = {});

    [[nodiscard]] std::string location() const override;
    [[nodiscard]] std::optional<std::string> load() override;
    shell::Result<void> save(std::string_view text) override;

private:
    std::string folder_;  // "" when the configuration folder cannot be resolved
    StoredFile file_;
};

}  // namespace ormel::desktop
