#include "desktop/linux/autostart_files.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include <glib.h>

#include "base/linux/files.h"
#include "desktop/linux/autostart_entry.h"

namespace ormel::desktop {

namespace {

// Larger than any entry we or a package write; a bigger file is not an entry.
constexpr std::size_t kMaxEntryBytes = 64 * 1024;

std::string file_name(const AutostartEntry& entry) { return entry.identifier + ".desktop"; }

shell::Result<StoredEntry> read_entry(const std::string& path) {
    auto contents = TRY(base::read_regular_file(path, kMaxEntryBytes, base::Symlinks::Follow));
    if (!contents) return StoredEntry{};
    auto state = entry_state(*contents);
    if (!state) return StoredEntry{StoredEntry::State::Malformed, state.error().message};
    return StoredEntry{*state == EntryState::Enabled ? StoredEntry::State::Enabled : StoredEntry::State::Disabled, {}};
}

shell::Result<void> remove_file(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) return base::os_fail(errno);
    return {};
}

std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

MachineWideFolders machine_wide_folders(const std::vector<std::string>& config_dirs) {
    // The package's purge removes this one; every session that reads /etc/xdg sees it.
    constexpr std::string_view kSystemFolder = "/etc/xdg";
    MachineWideFolders folders;
    bool reads_system_folder = false;
    for (const std::string& dir : config_dirs) {
        // Relative paths are invalid there and ignored, as the session ignores them.
        if (dir.empty() || dir.front() != '/') continue;
        const std::string clean = without_trailing_slashes(dir);
        const std::string autostart = clean + "/autostart";
        if (std::find(folders.read.begin(), folders.read.end(), autostart) != folders.read.end()) continue;
        folders.read.push_back(autostart);
        if (clean == kSystemFolder) reads_system_folder = true;
    }
    if (folders.read.empty()) {
        folders.read.push_back(std::string(kSystemFolder) + "/autostart");
        reads_system_folder = true;
    }
    folders.write = reads_system_folder ? std::string(kSystemFolder) + "/autostart" : folders.read.front();
    return folders;
}

FileAutostartStore::FileAutostartStore(MachineWideFolders machine_wide, std::string per_user_folder)
    : machine_wide_(std::move(machine_wide)), per_user_(std::move(per_user_folder)) {}

FileAutostartStore::FileAutostartStore(std::string machine_wide_folder, std::string per_user_folder)
    : FileAutostartStore(MachineWideFolders{{machine_wide_folder}, machine_wide_folder}, std::move(per_user_folder)) {}

std::unique_ptr<FileAutostartStore> FileAutostartStore::from_environment() {
    // GLib gives /etc/xdg when the variable is unset or empty.
    std::vector<std::string> dirs;
    for (const gchar* const* d = g_get_system_config_dirs(); d && *d; ++d) dirs.emplace_back(*d);
    return std::make_unique<FileAutostartStore>(machine_wide_folders(dirs),
                                                std::string(g_get_user_config_dir()) + "/autostart");
}

const std::string& FileAutostartStore::folder(AutostartLocation where) const {
    return where == AutostartLocation::MachineWide ? machine_wide_.write : per_user_;
}

shell::Result<StoredEntry> FileAutostartStore::read(AutostartLocation where, const AutostartEntry& entry) {
    if (where == AutostartLocation::PerUser) return read_entry(per_user_ + "/" + file_name(entry));
    // The first folder that holds the file decides, whatever the file says.
    for (const std::string& dir : machine_wide_.read) {
        auto stored = TRY(read_entry(dir + "/" + file_name(entry)));
        if (stored.state != StoredEntry::State::Absent) return stored;
    }
    return StoredEntry{};
}

shell::Result<void> FileAutostartStore::write(AutostartLocation where, const AutostartEntry& entry) {
    // A reader sees the old entry or the new one, never a part; the temporary file's name
    // does not end in ".desktop", so session readers pass it by.
    TRY(base::replace_file_atomically(folder(where), file_name(entry),
                                      autostart_entry(entry.name, entry.executable, entry.arguments),
                                      {.folder_mode = 0755, .file_mode = 0644}));
    if (where == AutostartLocation::PerUser) return {};
    for (const std::string& dir : machine_wide_.read) {
        if (dir == machine_wide_.write) break;
        TRY(remove_file(dir + "/" + file_name(entry)));
    }
    return {};
}

shell::Result<void> FileAutostartStore::remove(AutostartLocation where, const AutostartEntry& entry) {
    if (where == AutostartLocation::PerUser) return remove_file(per_user_ + "/" + file_name(entry));
    // Every folder is tried; the first failure is the result.
    std::optional<base::Error> failed;
    for (const std::string& dir : machine_wide_.read)
        if (auto removed = remove_file(dir + "/" + file_name(entry)); !removed && !failed) failed = removed.error();
    if (failed) return shell::unexpected(*failed);
    return {};
}

shell::Result<std::string> running_executable() {
    g_autoptr(GError) error = nullptr;
    g_autofree gchar* path = g_file_read_link("/proc/self/exe", &error);
    if (!path) return shell::fail(std::string("cannot find the program's executable: ") + error->message);
    return std::string(path);
}

}  // namespace ormel::desktop
