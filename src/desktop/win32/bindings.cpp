#include "desktop/win32/bindings.h"

#include "desktop/win32/instance_window.h"
#include "desktop/win32/registry_autostart.h"
#include "desktop/win32/shell_link_launcher.h"
#include "desktop/win32/toast_notifications.h"
#include "desktop/win32/window_state_roaming.h"

namespace ormel::desktop {

DesktopBindings win32_bindings(std::string_view identifier) {
    DesktopBindings bindings;
    bindings.instance = std::make_unique<win32::WindowInstanceTransport>();
    bindings.notifications = std::make_unique<win32::ToastNotificationServer>();
    bindings.links = std::make_unique<win32::ShellLinkLauncher>();
    bindings.window_state = std::make_unique<win32::RoamingWindowStateStore>(identifier);
    bindings.autostart = std::make_unique<win32::RegistryAutostartStore>();
    bindings.running_executable = win32::running_executable;
    bindings.site_permissions = std::make_unique<win32::RoamingSitePermissionStore>(identifier);
    return bindings;
}

}  // namespace ormel::desktop
