// The window-state file on Windows: %APPDATA%\<identifier>\.window-state.json, in the
// roaming application-data folder (FOLDERID_RoamingAppData); and the site-permission file
// beside it, %APPDATA%\<identifier>\.site-permissions.json.
#pragma once

#include <string>
#include <string_view>

#include "desktop/site_permission_file.h"
#include "desktop/window_state_file.h"

namespace ormel::desktop::win32 {

// The roaming application-data folder joined with `identifier`; fails for an identifier
// that is empty or would leave that folder, or when the system names no such folder.
[[nodiscard]] shell::Result<std::wstring> roaming_folder(std::string_view identifier);

class RoamingWindowStateStore final : public WindowStateStore {
public:
    explicit RoamingWindowStateStore(std::string_view identifier);

    [[nodiscard]] std::string location() const override;
    [[nodiscard]] std::optional<std::string> load() override;
    // Written beside the file and moved over it, so a crash leaves the old text or the new.
    shell::Result<void> save(std::string_view text) override;

private:
    std::wstring folder_;  // "" when the folder cannot be resolved
};

class RoamingSitePermissionStore final : public SitePermissionStore {
public:
    explicit RoamingSitePermissionStore(std::string_view identifier);

    [[nodiscard]] std::string location() const override;
    [[nodiscard]] std::optional<std::string> load() override;
    // Written beside the file and moved over it, like the window state.
    shell::Result<void> save(std::string_view text) override;

private:
    std::wstring folder_;  // "" when the folder cannot be resolved
};

}  // namespace ormel::desktop::win32
