// DesktopServices over the services the program registers with the application, each one
// handed over once when the program makes them.
#pragma once

#include <string_view>

#include "desktop_services.h"

namespace ormel {

namespace desktop {
class AutostartService;
class LinkOpenerService;
class NotificationService;
}  // namespace desktop

class RegisteredDesktopServices final : public DesktopServices {
public:
    // The services need to outlive this object's calls; a missing one (nullptr) reads as an
    // error of each of its operations.
    RegisteredDesktopServices(desktop::AutostartService* autostart, desktop::LinkOpenerService* links,
                              desktop::NotificationService* notifications);

    shell::Result<bool> autostart_enabled() override;
    shell::Result<void> enable_autostart() override;
    shell::Result<void> disable_autostart() override;
    shell::Result<void> open_link(std::string_view uri) override;
    shell::Result<void> show_desktop_notification(desktop::DesktopNotification notification) override;
    shell::Result<void> show_fallback_notification(std::string_view title, std::string_view body) override;

private:
    desktop::AutostartService* autostart_;
    desktop::LinkOpenerService* links_;
    desktop::NotificationService* notifications_;
};

}  // namespace ormel
