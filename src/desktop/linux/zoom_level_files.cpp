/*
 * Keeps the zoom level's text in a single file inside the window state's folder. The folder is
 * resolved once, at construction, and the methods share that result: with no folder, loading
 * yields nothing and saving fails.
 */
#include "desktop/linux/zoom_level_files.h"

#include "base/linux/files.h"
#include "desktop/linux/window_state_files.h"

namespace ormel::desktop {

FileZoomLevelStore::FileZoomLevelStore(std::string_view identifier, std::string_view config_folder)
    : folder_(window_state_folder(identifier, config_folder).value_or("")) {}

std::string FileZoomLevelStore::location() const {
    // Without this check the joined path would begin with "/" and name a file in the root
    // directory.
    if (folder_.empty()) return {};
    return folder_ + "/" + std::string(kZoomLevelFileName);
}

std::optional<std::string> FileZoomLevelStore::load() {
    if (folder_.empty()) return std::nullopt;
    // Only this program writes the file, as a regular file: anything else reads as 100 %.
    auto text = base::read_regular_file(location(), kMaxZoomLevelFileBytes, base::Symlinks::Refuse);
    if (!text) return std::nullopt;
    return std::move(*text);
}

shell::Result<void> FileZoomLevelStore::save(std::string_view text) {
    if (folder_.empty()) return shell::fail("no configuration folder");
    auto saved = base::replace_file_atomically(folder_, kZoomLevelFileName, text,
                                               {.folder_mode = 0700, .file_mode = 0600, .remove_leftovers = true});
    if (!saved) return shell::fail("cannot save " + location(), saved.error());
    return {};
}

}  // namespace ormel::desktop
