// The platform seam of the start-at-login service: two locations of registrations, a
// machine-wide one and a per-user one. On Linux they are the two folders of XDG autostart
// entries (desktop/linux/autostart_files.h); the rules' unit tests use an in-memory store
// that can refuse any operation.
#pragma once

#include <string>
#include <vector>

#include "base/os_error.h"
#include "shell/result.h"

namespace ormel::desktop {

using base::OsError;

enum class AutostartLocation {
    MachineWide,  // every user
    PerUser,      // this user only; overrides a machine-wide registration
};

// What is registered: the program, how it is started, and under which names.
struct AutostartEntry {
    std::string identifier;  // the application identifier
    std::string name;        // the product name
    std::string executable;  // an absolute path
    std::vector<std::string> arguments;
};

// What one location holds for the entry.
struct StoredEntry {
    enum class State { Absent, Enabled, Disabled, Malformed };
    State state = State::Absent;
    std::string problem;  // why it is Malformed
};

class AutostartStore {
public:
    virtual ~AutostartStore() = default;
    [[nodiscard]] virtual shell::Result<StoredEntry, OsError> read(AutostartLocation where,
                                                                   const AutostartEntry& entry) = 0;
    // Registers `entry`, switched on, replacing whatever was there, atomically.
    virtual shell::Result<void, OsError> write(AutostartLocation where, const AutostartEntry& entry) = 0;
    // Removes the registration; one that does not exist counts as removed.
    virtual shell::Result<void, OsError> remove(AutostartLocation where, const AutostartEntry& entry) = 0;
};

}  // namespace ormel::desktop
