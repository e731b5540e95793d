// The badge on the program's entry in the desktop's task manager, as the launcher-entry
// protocol that task managers and docks read: a com.canonical.Unity.LauncherEntry.Update
// signal naming the desktop file, with "count" and "count-visible".
#include <algorithm>
#include <string>

#include "backend.h"

namespace shell::gtk {
namespace {

// "/com/pellimar/ormel/LauncherEntry" for "com.pellimar.ormel": an object path may hold only
// [A-Za-z0-9_] between slashes.
std::string object_path_for(std::string_view identifier) {
    std::string path = "/";
    for (char c : identifier) {
        if (c == '.') {
            if (path.back() != '/') path += '/';
        } else if (g_ascii_isalnum(c) || c == '_') {
            path += c;
        } else {
            path += '_';
        }
    }
    if (path.back() != '/') path += '/';
    return path + "LauncherEntry";
}

}  // namespace

Result<void> emit_launcher_entry(GDBusConnection* bus, std::string_view identifier, bool visible, std::uint64_t count) {
    if (!bus) return fail("no session bus");
    const std::string app_uri = "application://" + std::string(identifier) + ".desktop";
    const std::string path = object_path_for(identifier);
    if (!g_variant_is_object_path(path.c_str())) return fail("the identifier gives no object path");
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&props, "{sv}", "count",
                          g_variant_new_int64(static_cast<gint64>(std::min<std::uint64_t>(count, G_MAXINT64))));
    g_variant_builder_add(&props, "{sv}", "count-visible", g_variant_new_boolean(visible));
    g_autoptr(GError) error = nullptr;
    if (!g_dbus_connection_emit_signal(bus, nullptr, path.c_str(), "com.canonical.Unity.LauncherEntry", "Update",
                                       g_variant_new("(sa{sv})", app_uri.c_str(), &props), &error))
        return fail(std::string("the launcher entry cannot be updated: ") + error->message);
    return {};
}

}  // namespace shell::gtk
