#include "desktop/linux/site_permission_files.h"

#include "base/linux/files.h"
#include "desktop/linux/window_state_files.h"

namespace ormel::desktop {

FileSitePermissionStore::FileSitePermissionStore(std::string_view identifier, std::string_view config_folder)
    : folder_(window_state_folder(identifier, config_folder).value_or("")) {}

std::string FileSitePermissionStore::location() const {
    if (folder_.empty()) return {};
    return folder_ + "/" + std::string(kSitePermissionFileName);
}

std::optional<std::string> FileSitePermissionStore::load() {
    if (folder_.empty()) return std::nullopt;
    // Only this program writes the file, as a regular file: a link or anything else in its
    // place is not ours and reads as nothing remembered.
    auto text = base::read_regular_file(location(), kMaxSitePermissionFileBytes, base::Symlinks::Refuse);
    if (!text) return std::nullopt;
    return std::move(*text);
}

shell::Result<void> FileSitePermissionStore::save(std::string_view text) {
    if (folder_.empty()) return shell::fail("no configuration folder");
    // One instance writes the file, so a leftover temporary file is one a killed save left.
    auto saved = base::replace_file_atomically(folder_, kSitePermissionFileName, text,
                                               {.folder_mode = 0700, .file_mode = 0600, .remove_leftovers = true});
    if (!saved) return shell::fail("cannot save " + location(), saved.error());
    return {};
}

}  // namespace ormel::desktop
