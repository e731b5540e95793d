// Start at login on Linux: XDG autostart entries "<identifier>.desktop" in the machine-wide
// folder ($XDG_CONFIG_DIRS/autostart, /etc/xdg/autostart by default) and the per-user one
// ($XDG_CONFIG_HOME/autostart). https://specifications.freedesktop.org/autostart-spec/latest/
#pragma once

#include <memory>
#include <string>

#include "desktop/autostart_store.h"

namespace ormel::desktop {

class FileAutostartStore final : public AutostartStore {
public:
    FileAutostartStore(std::string machine_wide_folder, std::string per_user_folder);
    // $XDG_CONFIG_DIRS's first entry (default /etc/xdg) and $XDG_CONFIG_HOME, each + "/autostart".
    static std::unique_ptr<FileAutostartStore> from_environment();

    [[nodiscard]] const std::string& folder(AutostartLocation where) const;

    // Links are followed, as the session's own reader does: users link entries in.
    shell::Result<StoredEntry> read(AutostartLocation where, const AutostartEntry& entry) override;
    // Readable by every user (0644): the machine-wide entry is read by each user's session.
    shell::Result<void> write(AutostartLocation where, const AutostartEntry& entry) override;
    shell::Result<void> remove(AutostartLocation where, const AutostartEntry& entry) override;

private:
    std::string machine_wide_, per_user_;
};

// The running program's executable, from /proc/self/exe.
[[nodiscard]] shell::Result<std::string> running_executable();

}  // namespace ormel::desktop
