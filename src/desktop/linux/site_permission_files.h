// The site-permission file on Linux: $XDG_CONFIG_HOME/<identifier>/.site-permissions.json,
// in the window state's folder.
#pragma once

#include <string>
#include <string_view>

#include "desktop/site_permission_file.h"

namespace ormel::desktop {

class FileSitePermissionStore final : public SitePermissionStore {
public:
    // `config_folder` in place of the user's configuration folder: tests, which cannot move
    // GLib's cached one.
    explicit FileSitePermissionStore(std::string_view identifier, std::string_view config_folder = {});

    [[nodiscard]] std::string location() const override;
    [[nodiscard]] std::optional<std::string> load() override;
    shell::Result<void> save(std::string_view text) override;

private:
    std::string folder_;  // "" when the configuration folder cannot be resolved
};

}  // namespace ormel::desktop
