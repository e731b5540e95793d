// The desktop services' text files on Windows: %APPDATA%\<identifier>\<name>
// (.window-state.json, .site-permissions.json), in the roaming application-data folder
// (FOLDERID_RoamingAppData), read as plain files only and replaced atomically.
#pragma once

#include <string>
#include <string_view>

#include "desktop/text_store.h"
#include "shell/result.h"

namespace ormel::desktop::win32 {

// The roaming application-data folder joined with `identifier`; fails for an identifier
// that is empty or would leave that folder, or when the system names no such folder.
[[nodiscard]] shell::Result<std::wstring> roaming_folder(std::string_view identifier);

class RoamingTextStore final : public TextStore {
public:
    RoamingTextStore(std::string_view identifier, StoredFile file);

    [[nodiscard]] std::string location() const override;
    [[nodiscard]] std::optional<std::string> load() override;
    // Written beside the file and moved over it, so a crash leaves the old text or the new.
    shell::Result<void> save(std::string_view text) override;

private:
    [[nodiscard]] std::wstring path() const;

    std::wstring folder_;  // "" when the folder cannot be resolved
    StoredFile file_;
};

}  // namespace ormel::desktop::win32
