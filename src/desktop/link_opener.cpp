#include "desktop/link_opener.h"

#include <gio/gio.h>

#include "desktop/scripts.h"

namespace ormel::desktop {

namespace {

// Longer than any address a browser takes; a longer text is not handed to another program.
constexpr std::size_t kMaxUriBytes = 64 * 1024;

}  // namespace

LinkOpenerService::LinkOpenerService() = default;
LinkOpenerService::~LinkOpenerService() = default;

std::vector<shell::PageScript> LinkOpenerService::page_scripts() const { return {{std::string(scripts::link_click())}}; }

shell::Result<void> LinkOpenerService::open(std::string_view uri) {
    // What reaches another program is one well-formed URI: no empty text, no NUL (which would
    // cut it), nothing unbounded, and a scheme, so it is never taken as a file name.
    if (uri.empty()) return shell::fail("no address to open");
    if (uri.size() > kMaxUriBytes) return shell::fail("address too long");
    if (uri.find('\0') != std::string_view::npos) return shell::fail("invalid address");
    const std::string text(uri);
    g_autofree gchar* scheme = g_uri_parse_scheme(text.c_str());
    if (!scheme) return shell::fail("invalid address");

    // The desktop's default handler for the scheme, naming no program; inside a sandbox
    // GLib goes through the desktop portal's OpenURI.
    g_autoptr(GError) error = nullptr;
    if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error))
        return shell::fail(error ? error->message : "cannot open the address");
    return {};
}

}  // namespace ormel::desktop
