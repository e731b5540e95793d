#include "desktop/win32/bindings.h"

#include "desktop/win32/autostart_registry.h"
#include "desktop/win32/instance_window.h"
#include "desktop/site_permission_file.h"
#include "desktop/win32/link_launcher_shell.h"
#include "desktop/win32/notifications_toast.h"
#include "desktop/win32/text_store_roaming.h"
#include "desktop/window_state_file.h"

namespace ormel::desktop {

DesktopBindings win32_bindings(std::string_view identifier) {
    DesktopBindings bindings;
    bindings.instance = std::make_unique<win32::WindowInstanceTransport>();
    bindings.notifications = std::make_unique<win32::ToastNotificationServer>();
    bindings.links = std::make_unique<win32::ShellLinkLauncher>();
    bindings.window_state = std::make_unique<win32::RoamingTextStore>(identifier, kWindowStateFile);
    bindings.autostart = std::make_unique<win32::RegistryAutostartStore>();
    bindings.running_executable = win32::running_executable;
    bindings.site_permissions = std::make_unique<win32::RoamingTextStore>(identifier, kSitePermissionFile);
    // The page zoom is the browser host's own there (its zoom keys): no store.
    return bindings;
}

}  // namespace ormel::desktop
