/*
 * Builds the Linux implementation of each desktop service and hands them over in one
 * DesktopBindings, with three FileTextStore objects under the same identifier kept apart by their
 * file names.
 */
#include "desktop/linux/bindings.h"

#include "desktop/linux/autostart_files.h"
#include "desktop/linux/instance_socket_glib.h"
#include "desktop/linux/link_launcher_gio.h"
#include "desktop/linux/notifications_dbus.h"
#include "desktop/linux/text_store_files.h"
#include "desktop/site_permission_file.h"
#include "desktop/window_state_file.h"
#include "desktop/zoom_level.h"

namespace ormel::desktop {

DesktopBindings linux_bindings(std::string_view identifier) {
    DesktopBindings bindings;
    bindings.instance = std::make_unique<SocketInstanceTransport>();
    bindings.notifications = std::make_unique<DbusNotificationServer>();
    bindings.links = std::make_unique<GioLinkLauncher>();
    bindings.window_state = std::make_unique<FileTextStore>(identifier, kWindowStateFile);
    // Takes no identifier here: each call on the store brings an AutostartEntry, whose identifier
    // names the file.
    bindings.autostart = FileAutostartStore::from_environment();
    bindings.site_permissions = std::make_unique<FileTextStore>(identifier, kSitePermissionFile);
    bindings.zoom_level = std::make_unique<FileTextStore>(identifier, kZoomLevelFile);
    // The function is stored, not its result, so a failure to read the link reaches whoever calls
    // it.
    bindings.running_executable = running_executable;
    return bindings;
}

}  // namespace ormel::desktop
