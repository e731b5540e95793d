#include "desktop/window_state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

namespace ormel::desktop {

namespace {

using Json = nlohmann::json;

constexpr std::array<std::string_view, 10> kFieldNames = {
    "width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen"};

// Integers only: 800.0 or 8e2 are not how the file writes sizes, so they are not accepted.
template <class T>
bool read_integer(const Json& value, T& out) {
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
        out = static_cast<T>(v);
        return true;
    }
    if (value.is_number_integer()) {  // signed and negative here
        const auto v = value.get<std::int64_t>();
        if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
            return false;
        out = static_cast<T>(v);
        return true;
    }
    return false;
}

bool read_bool(const Json& value, bool& out) {
    if (!value.is_boolean()) return false;
    out = value.get<bool>();
    return true;
}

// The ten values in field order, from an object's members or an array's elements.
template <class Get>
std::optional<WindowRecord> read_fields(Get&& field) {
    WindowRecord r;
    const bool ok = read_integer(field(0), r.width) && read_integer(field(1), r.height) &&
                    read_integer(field(2), r.x) && read_integer(field(3), r.y) && read_integer(field(4), r.prev_x) &&
                    read_integer(field(5), r.prev_y) && read_bool(field(6), r.maximized) &&
                    read_bool(field(7), r.visible) && read_bool(field(8), r.decorated) &&
                    read_bool(field(9), r.fullscreen);
    if (!ok) return std::nullopt;
    return r;
}

std::optional<WindowRecord> read_record(const Json& value) {
    if (value.is_array()) {
        if (value.size() != kFieldNames.size()) return std::nullopt;
        return read_fields([&](std::size_t i) -> const Json& { return value[i]; });
    }
    if (value.is_object()) {
        for (std::string_view name : kFieldNames)
            if (!value.contains(name)) return std::nullopt;
        return read_fields([&](std::size_t i) -> const Json& { return *value.find(kFieldNames[i]); });
    }
    return std::nullopt;
}

std::string json_string(std::string_view text) {
    // Labels are ours, but a label that is not UTF-8 must still give a readable file.
    return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

std::string serialize_window_state(const WindowStateMap& records) {
    if (records.empty()) return "{}";
    const auto b = [](bool v) { return v ? "true" : "false"; };
    std::string out = "{";
    bool first = true;
    for (const auto& [label, r] : records) {
        out += first ? "\n" : ",\n";
        first = false;
        out += "  " + json_string(label) + ": {\n";
        out += "    \"width\": " + std::to_string(r.width) + ",\n";
        out += "    \"height\": " + std::to_string(r.height) + ",\n";
        out += "    \"x\": " + std::to_string(r.x) + ",\n";
        out += "    \"y\": " + std::to_string(r.y) + ",\n";
        out += "    \"prev_x\": " + std::to_string(r.prev_x) + ",\n";
        out += "    \"prev_y\": " + std::to_string(r.prev_y) + ",\n";
        out += std::string("    \"maximized\": ") + b(r.maximized) + ",\n";
        out += std::string("    \"visible\": ") + b(r.visible) + ",\n";
        out += std::string("    \"decorated\": ") + b(r.decorated) + ",\n";
        out += std::string("    \"fullscreen\": ") + b(r.fullscreen) + "\n";
        out += "  }";
    }
    out += "\n}";
    return out;
}

std::optional<WindowStateMap> parse_window_state(std::string_view text) {
    if (text.size() > kMaxWindowStateFileBytes) return std::nullopt;
    // No exceptions: a parse error, trailing bytes included, gives a discarded value.
    const Json document = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
    WindowStateMap records;
    for (const auto& [label, value] : document.items()) {
        auto record = read_record(value);
        if (!record) return std::nullopt;
        records.emplace(label, *record);
    }
    return records;
}

shell::Result<std::string> window_state_folder(std::string_view identifier, std::string_view config_folder) {
    if (identifier.empty() || identifier == "." || identifier == ".." ||
        identifier.find('/') != std::string_view::npos || identifier.find('\0') != std::string_view::npos)
        return shell::fail("unusable application identifier");
    const std::string config = config_folder.empty() ? std::string(g_get_user_config_dir()) : std::string(config_folder);
    if (config.empty() || config[0] != '/') return shell::fail("no configuration folder");
    g_autofree char* folder = g_build_filename(config.c_str(), std::string(identifier).c_str(), nullptr);
    return std::string(folder);
}

shell::Result<void> replace_file_atomically(const std::string& folder, std::string_view name,
                                            std::string_view contents) {
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return shell::fail(errno_text("cannot create " + folder));
    const std::string target = folder + "/" + std::string(name);
    std::string temp = target + ".XXXXXX";
    const int fd = g_mkstemp_full(temp.data(), O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return shell::fail(errno_text("cannot create a file in " + folder));
    const auto give_up = [&](const std::string& what) -> shell::Result<void> {
        const std::string error = errno_text(what);
        close(fd);
        unlink(temp.c_str());
        return shell::fail(error);
    };
    std::size_t written = 0;
    while (written < contents.size()) {
        const ssize_t n = write(fd, contents.data() + written, contents.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return give_up("cannot write " + temp);
        written += static_cast<std::size_t>(n);
    }
    if (fsync(fd) != 0) return give_up("cannot flush " + temp);
    if (close(fd) != 0) {
        const std::string error = errno_text("cannot close " + temp);
        unlink(temp.c_str());
        return shell::fail(error);
    }
    if (rename(temp.c_str(), target.c_str()) != 0) {
        const std::string error = errno_text("cannot replace " + target);
        unlink(temp.c_str());
        return shell::fail(error);
    }
    // The rename itself is only durable once the folder's entry is on disk.
    if (const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        (void)fsync(dir);
        close(dir);
    }
    remove_stale_temporaries(folder, name);
    return {};
}

void remove_stale_temporaries(const std::string& folder, std::string_view name) {
    // A process killed between creating its temporary file and the rename leaves
    // "<name>.XXXXXX" behind; only one instance saves, so any such file is a leftover.
    GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
    if (!dir) return;
    const std::string prefix = std::string(name) + ".";
    while (const char* entry = g_dir_read_name(dir)) {
        const std::string_view e(entry);
        if (e.size() != prefix.size() + 6 || !e.starts_with(prefix)) continue;
        const std::string path = folder + "/" + std::string(e);
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid()) unlink(path.c_str());
    }
    g_dir_close(dir);
}

}  // namespace ormel::desktop
