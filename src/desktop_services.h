// What the commands, the tray handlers and the downloads' notices need of the desktop
// services, behind one small interface: the program hands them the services it registers
// (registered_desktop_services.h), unit tests an in-memory double.
#pragma once

#include <string_view>

#include "desktop/notifications.h"
#include "shell/shell.h"

namespace ormel {

class DesktopServices {
public:
    virtual ~DesktopServices() = default;

    // Start at login.
    [[nodiscard]] virtual shell::Result<bool> autostart_enabled() = 0;
    virtual shell::Result<void> enable_autostart() = 0;
    virtual shell::Result<void> disable_autostart() = 0;

    // The desktop's default handler for `uri`.
    virtual shell::Result<void> open_link(std::string_view uri) = 0;

    // Notifications: the desktop's own, and the notification service's silent fallback.
    virtual shell::Result<void> show_desktop_notification(desktop::DesktopNotification notification) = 0;
    virtual shell::Result<void> show_fallback_notification(std::string_view title, std::string_view body) = 0;
};

}  // namespace ormel
