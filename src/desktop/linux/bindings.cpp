#include "desktop/linux/bindings.h"

#include "desktop/linux/autostart_files.h"
#include "desktop/linux/dbus_notifications.h"
#include "desktop/linux/gio_link_launcher.h"
#include "desktop/linux/site_permission_files.h"
#include "desktop/linux/socket_instance.h"
#include "desktop/linux/window_state_files.h"
#include "desktop/linux/zoom_level_files.h"

namespace ormel::desktop {

DesktopBindings linux_bindings(std::string_view identifier) {
    DesktopBindings bindings;
    bindings.instance = std::make_unique<SocketInstanceTransport>();
    bindings.notifications = std::make_unique<DbusNotificationServer>();
    bindings.links = std::make_unique<GioLinkLauncher>();
    bindings.window_state = std::make_unique<FileWindowStateStore>(identifier);
    bindings.autostart = FileAutostartStore::from_environment();
    bindings.site_permissions = std::make_unique<FileSitePermissionStore>(identifier);
    bindings.zoom_level = std::make_unique<FileZoomLevelStore>(identifier);
    bindings.running_executable = running_executable;
    return bindings;
}

}  // namespace ormel::desktop
