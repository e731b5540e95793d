#include "desktop/linux/autostart_files.h"

#include <unistd.h>

#include <cerrno>

#include <glib.h>

#include "base/linux/files.h"
#include "desktop/linux/autostart_entry.h"

namespace ormel::desktop {

namespace {

// Larger than any entry we or a package write; a bigger file is not an entry.
constexpr std::size_t kMaxEntryBytes = 64 * 1024;

std::string file_name(const AutostartEntry& entry) { return entry.identifier + ".desktop"; }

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

shell::Result<StoredEntry> FileAutostartStore::read(AutostartLocation where, const AutostartEntry& entry) {
    auto contents =
        TRY(base::read_regular_file(folder(where) + "/" + file_name(entry), kMaxEntryBytes, base::Symlinks::Follow));
    if (!contents) return StoredEntry{};
    auto state = entry_state(*contents);
    if (!state) return StoredEntry{StoredEntry::State::Malformed, state.error().message};
    return StoredEntry{*state == EntryState::Enabled ? StoredEntry::State::Enabled : StoredEntry::State::Disabled, {}};
}

shell::Result<void> FileAutostartStore::write(AutostartLocation where, const AutostartEntry& entry) {
    // A reader sees the old entry or the new one, never a part; the temporary file's name
    // does not end in ".desktop", so session readers pass it by.
    return base::replace_file_atomically(folder(where), file_name(entry),
                                         autostart_entry(entry.name, entry.executable, entry.arguments),
                                         {.folder_mode = 0755, .file_mode = 0644});
}

shell::Result<void> FileAutostartStore::remove(AutostartLocation where, const AutostartEntry& entry) {
    const std::string path = folder(where) + "/" + file_name(entry);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) return base::os_fail(errno);
    return {};
}

shell::Result<std::string> running_executable() {
    g_autoptr(GError) error = nullptr;
    g_autofree gchar* path = g_file_read_link("/proc/self/exe", &error);
    if (!path) return shell::fail(std::string("cannot find the program's executable: ") + error->message);
    return std::string(path);
}

}  // namespace ormel::desktop
