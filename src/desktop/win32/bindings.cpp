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
    // The page zoom is the browser host's too: no store, the level lasts for the run.
    // No site-permission store: only a browser host asks pages' permission questions, and the
    // stand-in area asks none. Without a store the service keeps answers for the run alone.
    return bindings;
}

}  // namespace ormel::desktop
