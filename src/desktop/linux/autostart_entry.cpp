#include "desktop/linux/autostart_entry.h"

#include <glib.h>

namespace ormel::desktop {

namespace {

// Reserved characters of the Exec key: an argument holding any of them must be quoted.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

bool needs_quotes(std::string_view argument) {
    return argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
}

}  // namespace

std::string exec_quote(std::string_view argument, Quote quote) {
    const bool quoted = quote == Quote::Always || needs_quotes(argument);
    std::string out;
    out.reserve(argument.size() + 8);
    if (quoted) out += '"';
    for (char c : argument) {
        if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    if (quoted) out += '"';
    return out;
}

std::string exec_line(std::string_view executable, const std::vector<std::string>& arguments) {
    std::string line = exec_quote(executable, Quote::Always);
    for (const auto& argument : arguments) {
        line += ' ';
        line += exec_quote(argument);
    }
    return line;
}

std::string escape_entry_value(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 8);
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case ' ':
                out += i == 0 ? "\\s" : " ";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string autostart_entry(std::string_view name, std::string_view executable,
                            const std::vector<std::string>& arguments) {
    std::string entry = "[Desktop Entry]\nType=Application\nName=";
    entry += escape_entry_value(name);
    entry += "\nExec=";
    // NOTE: the string-value escaping is applied on top of the Exec quoting, so a backslash
    // in the path ends up as four in the file, as the Desktop Entry rules require.
    entry += escape_entry_value(exec_line(executable, arguments));
    // The session skips an entry whose executable is gone (a package removed but not purged
    // leaves the entry behind). The key names the file as it is: no Exec quoting.
    entry += "\nTryExec=";
    entry += escape_entry_value(executable);
    entry += "\nX-GNOME-Autostart-enabled=true\n";
    return entry;
}

shell::Result<EntryState> entry_state(std::string_view contents) {
    constexpr const char* kGroup = "Desktop Entry";
    g_autoptr(GKeyFile) file = g_key_file_new();
    g_autoptr(GError) error = nullptr;
    if (!g_key_file_load_from_data(file, contents.data(), contents.size(), G_KEY_FILE_NONE, &error))
        return shell::fail(std::string("malformed autostart entry: ") + error->message);
    if (!g_key_file_has_group(file, kGroup)) return shell::fail("malformed autostart entry: no [Desktop Entry] group");

    // A key that is present must hold a boolean; a missing key keeps the default.
    auto flag = [&](const char* key, bool fallback) -> shell::Result<bool> {
        g_autoptr(GError) key_error = nullptr;
        if (!g_key_file_has_key(file, kGroup, key, nullptr)) return fallback;
        const gboolean value = g_key_file_get_boolean(file, kGroup, key, &key_error);
        if (key_error) return shell::fail(std::string("malformed autostart entry: ") + key_error->message);
        return value != FALSE;
    };
    const bool hidden = TRY(flag("Hidden", false));
    const bool enabled = TRY(flag("X-GNOME-Autostart-enabled", true));
    return (hidden || !enabled) ? EntryState::Disabled : EntryState::Enabled;
}

}  // namespace ormel::desktop
