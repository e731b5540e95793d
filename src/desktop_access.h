// What the commands and the tray handlers need of the desktop services, behind one small
// interface: the program uses the registered services (services_desktop), unit tests an
// in-memory double.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "desktop/notifications.h"
#include "shell/shell.h"

namespace ormel {

class Desktop {
public:
    virtual ~Desktop() = default;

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

// How a handler reaches the desktop for the application handle it was given.
using DesktopSource = std::function<std::unique_ptr<Desktop>(shell::App&)>;

// The registered desktop services of `app` (AutostartService, LinkOpenerService,
// NotificationService). A missing service reads as an error of each operation.
[[nodiscard]] std::unique_ptr<Desktop> services_desktop(shell::App& app);

}  // namespace ormel
