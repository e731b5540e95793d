#include "desktop/autostart.h"

#include "base/text.h"

namespace ormel::desktop {

namespace {

using Stored = StoredEntry::State;

const char* location_text(AutostartLocation where) {
    return where == AutostartLocation::MachineWide ? "machine-wide" : "per-user";
}

// "/usr/bin/x" on Linux; on Windows a drive's "C:\x.exe" or "C:/x.exe", or a share's
// "\\server\share\x.exe".
bool is_absolute_path(std::string_view path) {
    if (path.empty()) return false;
    if (path.front() == '/') return true;
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (path.size() >= 3 && letter(path[0]) && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) return true;
    return path.size() >= 3 && path[0] == '\\' && path[1] == '\\' && path[2] != '\\';
}

// The rule of a store whose locations each carry an approval of their own: an entry in
// either location counts, and then both approvals must let it start. What the entries hold
// is not compared: one naming an old path still counts.
shell::Result<bool> enabled_where_approved(AutostartStore& store, const AutostartEntry& entry) {
    bool present = false;
    for (AutostartLocation where : {AutostartLocation::MachineWide, AutostartLocation::PerUser}) {
        const StoredEntry stored = TRY(store.read(where, entry));
        if (stored.state == Stored::Malformed) return shell::fail(stored.problem + " (" + location_text(where) + ")");
        if (stored.state != Stored::Absent) {
            present = true;
            break;
        }
    }
    if (!present) return false;
    for (AutostartLocation where : {AutostartLocation::MachineWide, AutostartLocation::PerUser}) {
        if (!TRY(store.approved(where, entry))) return false;
    }
    return true;
}

}  // namespace

struct AutostartService::State {
    std::vector<std::string> launch_args;
    std::unique_ptr<AutostartStore> store;
    ExecutableLookup running_executable;
    AutostartEntry entry;
    bool ready = false;
};

AutostartService::AutostartService(std::vector<std::string> launch_args, std::unique_ptr<AutostartStore> store,
                                   ExecutableLookup running_executable)
    : state_(std::make_unique<State>()) {
    state_->launch_args = std::move(launch_args);
    state_->store = std::move(store);
    state_->running_executable = std::move(running_executable);
}

AutostartService::~AutostartService() = default;

shell::Result<shell::Service::Flow> AutostartService::init(shell::App& app) {
    return init(app.config(), ExecutablePath::FromProcess);
}

shell::Result<shell::Service::Flow> AutostartService::init(const shell::AppConfig& config, ExecutablePath source,
                                                           std::string executable) {
    // The identifier names the registration; it must not reach outside its location.
    if (!base::is_safe_file_name(config.identifier))
        return shell::fail("invalid application identifier for the autostart entry");

    if (source == ExecutablePath::FromProcess) {
        if (!state_->running_executable) return shell::fail("cannot find the program's executable");
        executable = TRY(state_->running_executable());
    }
    if (!is_absolute_path(executable)) return shell::fail("cannot find the program's executable: not an absolute path");
    if (!state_->store) return shell::fail("start at login has no store");

    state_->entry = AutostartEntry{config.identifier, config.product_name, std::move(executable), state_->launch_args};
    state_->ready = true;
    return Flow{};
}

const std::string& AutostartService::executable() const { return state_->entry.executable; }

// How the desktop decides, and so how we answer. The session starts an entry at login when
// its effective registration, the per-user one if there is one and the machine-wide one
// otherwise, exists and is not switched off. On Linux that is the XDG autostart rule
// (https://specifications.freedesktop.org/autostart-spec/latest/#startup): a per-user file
// of the entry's name overrides the machine-wide one, Hidden=true or
// X-GNOME-Autostart-enabled=false switch it off.
// So "registered" is an entry in either location, and the per-user one plays the part of
// the per-user approval: one that switches the entry off wins over a machine-wide entry. A
// machine-wide entry's own switch counts only while no per-user entry hides it. What the
// entries say about the command line is not compared: an entry naming an old path still
// counts.
shell::Result<bool> AutostartService::is_enabled() const {
    if (!state_->ready) return shell::fail("start at login is not initialised");
    if (state_->store->rule() == AutostartRule::ApprovedEverywhere)
        return enabled_where_approved(*state_->store, state_->entry);
    for (AutostartLocation where : {AutostartLocation::PerUser, AutostartLocation::MachineWide}) {
        const StoredEntry stored = TRY(state_->store->read(where, state_->entry));
        switch (stored.state) {
            case Stored::Absent:
                continue;
            case Stored::Malformed:
                return shell::fail(stored.problem + " (" + location_text(where) + ")");
            case Stored::Enabled:
                return true;
            case Stored::Disabled:
                return false;
        }
    }
    return false;
}

shell::Result<void> AutostartService::enable() {
    if (!state_->ready) return shell::fail("start at login is not initialised");
    auto& store = *state_->store;
    const AutostartEntry& entry = state_->entry;

    // Machine-wide first: a program run with the rights to do so registers for every user.
    auto machine = store.write(AutostartLocation::MachineWide, entry);
    if (!machine) {
        if (!machine.error().access_denied) return machine;
        return store.write(AutostartLocation::PerUser, entry);
    }
    // The approvals are the user's and the desktop's, not ours: the entry just written is
    // approved where it was written, and another location's refusal stays.
    if (store.rule() == AutostartRule::ApprovedEverywhere) return {};

    // A per-user entry overrides the machine-wide entry just written. If it switches the
    // entry off (or cannot be read as an entry), removing it lets the new entry apply, so
    // enabling really enables; an enabled per-user entry is left as it is.
    const StoredEntry user = TRY(store.read(AutostartLocation::PerUser, entry));
    if (user.state == Stored::Disabled || user.state == Stored::Malformed)
        return store.remove(AutostartLocation::PerUser, entry);
    return {};
}

shell::Result<void> AutostartService::disable() {
    if (!state_->ready) return shell::fail("start at login is not initialised");
    auto& store = *state_->store;
    const AutostartEntry& entry = state_->entry;
    // Without the rights for the machine-wide location its entry stays; the per-user one is
    // removed all the same, and the result says whether the program still starts at login.
    auto machine = store.remove(AutostartLocation::MachineWide, entry);
    if (!machine && !machine.error().access_denied) return machine;
    TRY(disable_per_user());
    if (machine) return {};
    // A machine-wide entry that stays and still counts: the user asked for it to be off, so
    // this is a failure, not a success that changed nothing. One that no longer counts (a
    // per-user entry or approval switches it off) is off as asked.
    auto enabled = is_enabled();
    if (enabled && !*enabled) return {};
    return shell::fail("cannot remove the start at login for every user", machine.error());
}

shell::Result<void> AutostartService::disable_per_user() {
    auto& store = *state_->store;
    const AutostartEntry& entry = state_->entry;
    if (store.rule() == AutostartRule::ApprovedEverywhere) {
        return store.remove(AutostartLocation::PerUser, entry);
    }
    // Except a per-user entry that switches the entry off: it plays the part of the
    // per-user approval, which disabling leaves alone. Removing it would let a machine-wide
    // entry we could not remove start at login, so disabling would enable. One that cannot
    // be read as an entry is removed like an enabled one.
    if (auto current = store.read(AutostartLocation::PerUser, entry); current && current->state == Stored::Disabled)
        return {};
    return store.remove(AutostartLocation::PerUser, entry);
}

}  // namespace ormel::desktop
