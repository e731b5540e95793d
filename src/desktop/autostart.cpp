#include "desktop/autostart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <glib.h>
#include <glib/gstdio.h>

#include "desktop/autostart_entry.h"
#include "desktop/autostart_store.h"
#include "desktop/file_read.h"

namespace ormel::desktop {

// ---- errors ----

bool is_access_refusal(const OsError& error) {
    return error.code == EACCES || error.code == EPERM || error.code == EROFS;
}

// ---- the disk ----

namespace {

// Larger than any entry we or a package write; a bigger file is not an entry.
constexpr std::size_t kMaxEntryBytes = 64 * 1024;

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    int release() {
        const int f = fd;
        fd = -1;
        return f;
    }
};

bool missing(int code) { return code == ENOENT || code == ENOTDIR; }

shell::Result<void, OsError> write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_fail(errno);
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace

FileAutostartStore::FileAutostartStore(std::string machine_wide_folder, std::string per_user_folder)
    : machine_wide_(std::move(machine_wide_folder)), per_user_(std::move(per_user_folder)) {}

std::unique_ptr<FileAutostartStore> FileAutostartStore::from_environment() {
    // https://specifications.freedesktop.org/autostart-spec/latest/#startup
    // The machine-wide folder is $XDG_CONFIG_DIRS/autostart; we register in the most
    // important one, the first. GLib falls back to /etc/xdg when the variable is unset.
    const gchar* const* system_dirs = g_get_system_config_dirs();
    std::string system_dir = (system_dirs && system_dirs[0] && system_dirs[0][0]) ? system_dirs[0] : "/etc/xdg";
    return std::make_unique<FileAutostartStore>(system_dir + "/autostart",
                                                std::string(g_get_user_config_dir()) + "/autostart");
}

const std::string& FileAutostartStore::folder(AutostartLocation where) const {
    return where == AutostartLocation::MachineWide ? machine_wide_ : per_user_;
}

shell::Result<std::optional<std::string>, OsError> FileAutostartStore::read(AutostartLocation where,
                                                                            std::string_view file_name) {
    // Links are followed, as the session's own reader does: users link entries in.
    return read_regular_file(folder(where) + "/" + std::string(file_name), kMaxEntryBytes, Symlinks::Follow);
}

shell::Result<void, OsError> FileAutostartStore::write(AutostartLocation where, std::string_view file_name,
                                                       std::string_view contents) {
    const std::string& dir = folder(where);
    if (g_mkdir_with_parents(dir.c_str(), 0755) != 0) return os_fail(errno);

    // Temporary file in the same folder, flushed, then renamed over the entry: a reader sees
    // the old entry or the new one, never a part. The leading dot and the suffix keep session
    // readers, which look at "*.desktop" only, away from it.
    std::string temp = dir + "/." + std::string(file_name) + ".XXXXXX";
    Fd file(g_mkstemp_full(temp.data(), O_WRONLY | O_CLOEXEC, 0644));
    if (file.fd < 0) return os_fail(errno);
    auto discard = [&](int code) {
        ::close(file.release());
        ::unlink(temp.c_str());
        return os_fail(code);
    };
    // Readable by every user: the machine-wide entry is read by each user's session.
    if (::fchmod(file.fd, 0644) != 0) return discard(errno);
    if (auto written = write_all(file.fd, contents); !written) return discard(written.error().code);
    if (::fsync(file.fd) != 0) return discard(errno);
    if (::close(file.release()) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return os_fail(code);
    }
    const std::string path = dir + "/" + std::string(file_name);
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return os_fail(code);
    }
    // Make the rename itself durable; a failure here no longer loses the entry.
    if (Fd folder_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); folder_fd.fd >= 0)
        (void)::fsync(folder_fd.fd);
    return {};
}

shell::Result<void, OsError> FileAutostartStore::remove(AutostartLocation where, std::string_view file_name) {
    const std::string path = folder(where) + "/" + std::string(file_name);
    if (::unlink(path.c_str()) != 0 && !missing(errno)) return os_fail(errno);
    return {};
}

// ---- the service ----

struct AutostartService::State {
    std::vector<std::string> launch_args;
    std::unique_ptr<AutostartStore> store;
    std::string file_name;   // "<identifier>.desktop"
    std::string entry_name;  // Name=, the product name
    std::string executable;
    bool ready = false;
};

AutostartService::AutostartService(std::vector<std::string> launch_args, std::unique_ptr<AutostartStore> store)
    : state_(std::make_unique<State>()) {
    state_->launch_args = std::move(launch_args);
    state_->store = std::move(store);
}

AutostartService::~AutostartService() = default;

shell::Result<shell::Service::Flow> AutostartService::init(shell::App& app) {
    return init(app.config(), ExecutablePath::FromProcess);
}

shell::Result<shell::Service::Flow> AutostartService::init(const shell::AppConfig& config, ExecutablePath source,
                                                           std::string executable) {
    const std::string& id = config.identifier;
    // The identifier names a file; it must not reach outside the autostart folder.
    if (id.empty() || id == "." || id == ".." || id.find('/') != std::string::npos ||
        id.find('\0') != std::string::npos)
        return shell::fail("invalid application identifier for the autostart entry");

    if (source == ExecutablePath::FromProcess) {
        g_autoptr(GError) error = nullptr;
        g_autofree gchar* path = g_file_read_link("/proc/self/exe", &error);
        if (!path) return shell::fail(std::string("cannot find the program's executable: ") + error->message);
        executable = path;
    }
    if (executable.empty() || executable.front() != '/')
        return shell::fail("cannot find the program's executable: not an absolute path");

    state_->file_name = id + ".desktop";
    state_->entry_name = config.product_name;
    state_->executable = std::move(executable);
    if (!state_->store) state_->store = FileAutostartStore::from_environment();
    state_->ready = true;
    return Flow{};
}

const std::string& AutostartService::executable() const { return state_->executable; }

namespace {

const char* location_text(AutostartLocation where) {
    return where == AutostartLocation::MachineWide ? "machine-wide" : "per-user";
}

}  // namespace

// How the desktop decides, and so how we answer. The session starts an entry at login when
// its effective file, the per-user one if there is one and the machine-wide one otherwise,
// exists and is not switched off (Hidden=true or X-GNOME-Autostart-enabled=false):
// https://specifications.freedesktop.org/autostart-spec/latest/#startup
// So "registered" is a file of our name in either folder, and the per-user file plays the
// part of the per-user approval: one that switches the entry off wins over a machine-wide
// entry. A machine-wide entry's own switch counts only while no per-user file hides it.
// What the files say about the command line is not compared: an entry naming an old path
// still counts.
shell::Result<bool> AutostartService::is_enabled() const {
    if (!state_->ready) return shell::fail("start at login is not initialised");
    for (AutostartLocation where : {AutostartLocation::PerUser, AutostartLocation::MachineWide}) {
        auto contents = state_->store->read(where, state_->file_name);
        if (!contents) return shell::fail(contents.error().text());
        if (!contents->has_value()) continue;
        auto state = entry_state(**contents);
        if (!state) return shell::fail(state.error().message + " (" + location_text(where) + ")");
        return *state == EntryState::Enabled;
    }
    return false;
}

shell::Result<void> AutostartService::enable() {
    if (!state_->ready) return shell::fail("start at login is not initialised");
    const std::string entry = autostart_entry(state_->entry_name, state_->executable, state_->launch_args);
    auto& store = *state_->store;

    // Machine-wide first: a program run with the rights to do so registers for every user.
    auto machine = store.write(AutostartLocation::MachineWide, state_->file_name, entry);
    if (!machine) {
        if (!is_access_refusal(machine.error())) return shell::fail(machine.error().text());
        auto user = store.write(AutostartLocation::PerUser, state_->file_name, entry);
        if (!user) return shell::fail(user.error().text());
        return {};
    }

    // A per-user file of our name overrides the machine-wide entry just written. If it
    // switches the entry off (or cannot be read as an entry), removing it lets the new entry
    // apply, so enabling really enables; an enabled per-user entry is left as it is.
    auto user = store.read(AutostartLocation::PerUser, state_->file_name);
    if (!user) return shell::fail(user.error().text());
    if (user->has_value()) {
        auto state = entry_state(**user);
        if (!state || *state == EntryState::Disabled) {
            auto removed = store.remove(AutostartLocation::PerUser, state_->file_name);
            if (!removed) return shell::fail(removed.error().text());
        }
    }
    return {};
}

shell::Result<void> AutostartService::disable() {
    if (!state_->ready) return shell::fail("start at login is not initialised");
    auto& store = *state_->store;
    // Without the rights for the machine-wide folder its entry stays (and keeps counting as
    // registered); the per-user one is removed all the same.
    auto machine = store.remove(AutostartLocation::MachineWide, state_->file_name);
    if (!machine && !is_access_refusal(machine.error())) return shell::fail(machine.error().text());
    // Except a per-user entry that switches the entry off: it plays the part of the
    // per-user approval, which disabling leaves alone. Removing it would let a machine-wide
    // entry we could not remove start at login, so disabling would enable. One that cannot
    // be read as an entry is removed like an enabled one.
    if (auto current = store.read(AutostartLocation::PerUser, state_->file_name); current && current->has_value()) {
        if (auto state = entry_state(**current); state && *state == EntryState::Disabled) return {};
    }
    auto user = store.remove(AutostartLocation::PerUser, state_->file_name);
    if (!user) return shell::fail(user.error().text());
    return {};
}

}  // namespace ormel::desktop
