// Start at login on Windows: the value named after the product under the Run key of
// HKEY_LOCAL_MACHINE (every user) or HKEY_CURRENT_USER (this user), and the Explorer's
// approval of it under each hive's StartupApproved\Run key, which the user's switch in the
// system settings writes and which we only ever set back to "approved".
#pragma once

#include <memory>
#include <string>

#include "desktop/autostart_store.h"

namespace ormel::desktop::win32 {

inline constexpr wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kApprovedKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// The Run value's text: the executable in double quotation marks, then each argument after
// one space.
[[nodiscard]] std::string run_command_line(const AutostartEntry& entry);

class RegistryAutostartStore final : public AutostartStore {
public:
    [[nodiscard]] AutostartRule rule() const override { return AutostartRule::ApprovedEverywhere; }
    // Approved unless the approval value has a non-zero byte among its last 8 bytes.
    [[nodiscard]] shell::Result<bool> approved(AutostartLocation where, const AutostartEntry& entry) override;
    // Enabled when the Run value is a string; Malformed when it is of another type or not
    // UTF-16. Its command line is not compared.
    [[nodiscard]] shell::Result<StoredEntry> read(AutostartLocation where, const AutostartEntry& entry) override;
    // The Run value (the key made if missing), then the approval value set to "approved"
    // where the approval key exists; the approval key itself is never made.
    shell::Result<void> write(AutostartLocation where, const AutostartEntry& entry) override;
    // Deletes the Run value; the approval value is left as it is.
    shell::Result<void> remove(AutostartLocation where, const AutostartEntry& entry) override;
};

// The running program's executable, from GetModuleFileNameW.
[[nodiscard]] shell::Result<std::string> running_executable();

}  // namespace ormel::desktop::win32
