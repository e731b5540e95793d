// Start at login on Linux: XDG autostart entries "<identifier>.desktop" in the machine-wide
// folders ($XDG_CONFIG_DIRS/autostart, /etc/xdg/autostart by default) and the per-user one
// ($XDG_CONFIG_HOME/autostart). https://specifications.freedesktop.org/autostart-spec/latest/
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "desktop/autostart_store.h"

namespace ormel::desktop {

// Where the machine-wide entry is looked for and where it is written.
struct MachineWideFolders {
    // Every $XDG_CONFIG_DIRS folder + "/autostart", most important first, as the session's
    // reader goes through them: the first that holds the entry's file is the one in force.
    std::vector<std::string> read;
    // /etc/xdg/autostart whenever the session reads /etc/xdg, since that is where the
    // package's purge looks; otherwise the most important folder.
    std::string write;
};
// From the folders of $XDG_CONFIG_DIRS in order; none (or none absolute) means /etc/xdg.
[[nodiscard]] MachineWideFolders machine_wide_folders(const std::vector<std::string>& config_dirs);

class FileAutostartStore final : public AutostartStore {
public:
    FileAutostartStore(MachineWideFolders machine_wide, std::string per_user_folder);
    // One machine-wide folder, read and written.
    FileAutostartStore(std::string machine_wide_folder, std::string per_user_folder);
    // $XDG_CONFIG_DIRS and $XDG_CONFIG_HOME, as GLib reads them.
    static std::unique_ptr<FileAutostartStore> from_environment();

    // The folder an entry is written to.
    [[nodiscard]] const std::string& folder(AutostartLocation where) const;
    [[nodiscard]] const MachineWideFolders& machine_wide() const { return machine_wide_; }

    // Links are followed, as the session's own reader does: users link entries in.
    shell::Result<StoredEntry> read(AutostartLocation where, const AutostartEntry& entry) override;
    // Readable by every user (0644): the machine-wide entry is read by each user's session.
    // A machine-wide entry of the same name in a folder ahead of the written one would stand
    // for it, so it goes.
    shell::Result<void> write(AutostartLocation where, const AutostartEntry& entry) override;
    // Machine-wide: from every folder, so no entry further down comes into force.
    shell::Result<void> remove(AutostartLocation where, const AutostartEntry& entry) override;

private:
    MachineWideFolders machine_wide_;
    std::string per_user_;
};

// The running program's executable, from /proc/self/exe.
[[nodiscard]] shell::Result<std::string> running_executable();

}  // namespace ormel::desktop
