// The platform seam of the start-at-login service: two locations of registrations, a
// machine-wide one and a per-user one. On Linux they are the two folders of XDG autostart
// entries (desktop/linux/autostart_files.h), on Windows the Run keys of the two registry
// hives (desktop/win32/autostart_registry.h); the rules' unit tests use an in-memory store
// that can refuse any operation.
#pragma once

#include <string>
#include <vector>

#include "shell/result.h"

namespace ormel::desktop {

enum class AutostartLocation {
    MachineWide,  // every user
    PerUser,      // this user only; overrides a machine-wide registration
};

// What is registered: the program, how it is started, and under which names.
struct AutostartEntry {
    std::string identifier;  // the application identifier
    std::string name;        // the product name
    std::string executable;  // an absolute path ("/..." or "C:\...")
    std::vector<std::string> arguments;
};

// What one location holds for the entry.
struct StoredEntry {
    enum class State { Absent, Enabled, Disabled, Malformed };
    State state = State::Absent;
    std::string problem;  // why it is Malformed
};

// How the desktop decides from the two locations whether the entry starts at login.
enum class AutostartRule {
    // The per-user entry, when there is one, stands for the machine-wide one, and the entry
    // in force may switch itself off (Disabled). XDG autostart.
    PerUserOverrides,
    // An entry in either location starts, unless either location's approval, kept apart from
    // the entries and left alone by us, turns it off. The Windows registry: the Run keys and
    // the Explorer's StartupApproved keys. Entries here are never Disabled.
    ApprovedEverywhere,
};

class AutostartStore {
public:
    virtual ~AutostartStore() = default;
    [[nodiscard]] virtual AutostartRule rule() const { return AutostartRule::PerUserOverrides; }
    // ApprovedEverywhere only: whether `where` lets the entry start (true when it has no say).
    [[nodiscard]] virtual shell::Result<bool> approved(AutostartLocation /*where*/, const AutostartEntry& /*entry*/) {
        return true;
    }
    [[nodiscard]] virtual shell::Result<StoredEntry> read(AutostartLocation where, const AutostartEntry& entry) = 0;
    // Registers `entry`, switched on (approved, where the location has an approval of its
    // own), replacing whatever was there, atomically.
    virtual shell::Result<void> write(AutostartLocation where, const AutostartEntry& entry) = 0;
    // Removes the registration; one that does not exist counts as removed.
    virtual shell::Result<void> remove(AutostartLocation where, const AutostartEntry& entry) = 0;
};

}  // namespace ormel::desktop
