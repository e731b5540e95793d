#include "desktop/linux/bindings.h"

#include "desktop/linux/autostart_files.h"
#include "desktop/linux/dbus_notifications.h"
#include "desktop/linux/gio_link_launcher.h"
#include "desktop/linux/socket_instance.h"
#include "desktop/linux/text_store_files.h"
#include "desktop/site_permission_file.h"
#include "desktop/window_state_file.h"

namespace ormel::desktop {

DesktopBindings linux_bindings(std::string_view identifier) {
    DesktopBindings bindings;
    bindings.instance = std::make_unique<SocketInstanceTransport>();
    bindings.notifications = std::make_unique<DbusNotificationServer>();
    bindings.links = std::make_unique<GioLinkLauncher>();
    bindings.window_state = std::make_unique<FileTextStore>(identifier, kWindowStateFile);
    bindings.autostart = FileAutostartStore::from_environment();
    bindings.site_permissions = std::make_unique<FileTextStore>(identifier, kSitePermissionFile);
    bindings.running_executable = running_executable;
    return bindings;
}

}  // namespace ormel::desktop
