// The zoom-level file on Linux: $XDG_CONFIG_HOME/<identifier>/.zoom-level, in the window
// state's folder.
#pragma once

#include <string>
#include <string_view>

#include "desktop/zoom_level.h"

namespace ormel::desktop {

class FileZoomLevelStore final : public ZoomLevelStore {
public:
    // `config_folder` in place of the user's configuration folder: tests.
    explicit FileZoomLevelStore(std::string_view identifier, std::string_view config_folder = {});

    [[nodiscard]] std::string location() const override;
    [[nodiscard]] std::optional<std::string> load() override;
    shell::Result<void> save(std::string_view text) override;

private:
    std::string folder_;  // "" when the configuration folder cannot be resolved
};

}  // namespace ormel::desktop
