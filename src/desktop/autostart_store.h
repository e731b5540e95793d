// The file-system seam of the start-at-login service: two folders of XDG autostart entries,
// reached by location and file name. The real store works on the disk; the rules' unit
// tests use an in-memory one that can refuse any operation with an errno.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/file_read.h"  // OsError
#include "shell/result.h"

namespace ormel::desktop {

// Where an autostart entry lives. https://specifications.freedesktop.org/autostart-spec/latest/
enum class AutostartLocation {
    MachineWide,  // $XDG_CONFIG_DIRS/autostart (first entry; /etc/xdg by default): every user
    PerUser,      // $XDG_CONFIG_HOME/autostart: this user only, overrides a machine-wide entry
};

// True for the errors that mean "not allowed here": the machine-wide folder of an ordinary
// user (EACCES, EPERM) or a read-only /etc (EROFS).
[[nodiscard]] bool is_access_refusal(const OsError& error);

class AutostartStore {
public:
    virtual ~AutostartStore() = default;
    // The file's bytes, or nullopt when it (or its folder) does not exist.
    [[nodiscard]] virtual shell::Result<std::optional<std::string>, OsError> read(AutostartLocation where,
                                                                                 std::string_view file_name) = 0;
    // Replaces the file atomically, creating the folder with its parents; never leaves a
    // partial file behind.
    virtual shell::Result<void, OsError> write(AutostartLocation where, std::string_view file_name,
                                               std::string_view contents) = 0;
    // Removes the file; a file that does not exist counts as removed.
    virtual shell::Result<void, OsError> remove(AutostartLocation where, std::string_view file_name) = 0;
};

// The disk. Folders are fixed at construction.
class FileAutostartStore : public AutostartStore {
public:
    FileAutostartStore(std::string machine_wide_folder, std::string per_user_folder);
    // $XDG_CONFIG_DIRS's first entry (default /etc/xdg) and $XDG_CONFIG_HOME, each + "/autostart".
    static std::unique_ptr<FileAutostartStore> from_environment();

    [[nodiscard]] const std::string& folder(AutostartLocation where) const;

    shell::Result<std::optional<std::string>, OsError> read(AutostartLocation where,
                                                            std::string_view file_name) override;
    shell::Result<void, OsError> write(AutostartLocation where, std::string_view file_name,
                                       std::string_view contents) override;
    shell::Result<void, OsError> remove(AutostartLocation where, std::string_view file_name) override;

private:
    std::string machine_wide_, per_user_;
};

}  // namespace ormel::desktop
