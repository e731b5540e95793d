#include "desktop/linux/link_launcher_gio.h"

#include <gio/gio.h>

namespace ormel::desktop {

shell::Result<void> GioLinkLauncher::launch(const std::string& uri) {
    // The desktop's default handler for the scheme, naming no program; inside a sandbox
    // GLib goes through the desktop portal's OpenURI.
    g_autoptr(GError) error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
        return shell::fail(error ? error->message : "cannot open the address");
    return {};
}

}  // namespace ormel::desktop
