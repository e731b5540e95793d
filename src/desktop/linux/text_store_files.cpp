#include "desktop/linux/text_store_files.h"

#include <glib.h>

#include "base/linux/files.h"
#include "base/text.h"

namespace ormel::desktop {

shell::Result<std::string> application_folder(std::string_view identifier, std::string_view config_folder) {
    if (!base::is_safe_file_name(identifier)) return shell::fail("unusable application identifier");
    const std::string config =
        config_folder.empty() ? std::string(g_get_user_config_dir()) : std::string(config_folder);
    if (config.empty() || config[0] != '/') return shell::fail("no configuration folder");
    g_autofree char* folder = g_build_filename(config.c_str(), std::string(identifier).c_str(), nullptr);
    return std::string(folder);
}

FileTextStore::FileTextStore(std::string_view identifier, StoredFile file, std::string_view config_folder)
    : folder_(application_folder(identifier, config_folder).value_or("")), file_(file) {}

std::string FileTextStore::location() const {
    if (folder_.empty()) return {};
    return folder_ + "/" + std::string(file_.name);
}

std::optional<std::string> FileTextStore::load() {
    if (folder_.empty()) return std::nullopt;
    // Only this program writes the file, always as a regular file: a link, a pipe or
    // anything else in its place is not ours and is ignored like a damaged file.
    auto text = base::read_regular_file(location(), file_.max_bytes, base::Symlinks::Refuse);
    if (!text) return std::nullopt;
    return std::move(*text);
}

shell::Result<void> FileTextStore::save(std::string_view text) {
    if (folder_.empty()) return shell::fail("no configuration folder");
    // Only one instance saves, so a leftover temporary file is one a killed save left.
    auto saved = base::replace_file_atomically(folder_, file_.name, text,
                                               {.folder_mode = 0700, .file_mode = 0600, .remove_leftovers = true});
    if (!saved) return shell::fail("cannot save " + location(), saved.error());
    return {};
}

}  // namespace ormel::desktop
