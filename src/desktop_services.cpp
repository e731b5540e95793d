// The Desktop interface over the services registered with the application.
#include "desktop/autostart.h"
#include "desktop/link_opener.h"
#include "desktop/notifications.h"
#include "desktop_access.h"

namespace ormel {
namespace {

class ServicesDesktop final : public Desktop {
public:
    explicit ServicesDesktop(shell::App& app) : app_(app) {}

    shell::Result<bool> autostart_enabled() override {
        auto* s = app_.service<desktop::AutostartService>();
        if (!s) return missing("start-at-login");
        return s->is_enabled();
    }
    shell::Result<void> enable_autostart() override {
        auto* s = app_.service<desktop::AutostartService>();
        if (!s) return missing("start-at-login");
        return s->enable();
    }
    shell::Result<void> disable_autostart() override {
        auto* s = app_.service<desktop::AutostartService>();
        if (!s) return missing("start-at-login");
        return s->disable();
    }
    shell::Result<void> open_link(std::string_view uri) override {
        auto* s = app_.service<desktop::LinkOpenerService>();
        if (!s) return missing("link-opening");
        return s->open(uri);
    }
    shell::Result<void> show_desktop_notification(desktop::DesktopNotification notification) override {
        auto* s = app_.service<desktop::NotificationService>();
        if (!s) return missing("notification");
        return s->show_desktop(std::move(notification));
    }
    shell::Result<void> show_fallback_notification(std::string_view title, std::string_view body) override {
        auto* s = app_.service<desktop::NotificationService>();
        if (!s) return missing("notification");
        return s->show_fallback(title, body);
    }

private:
    static shell::Unexpected<shell::Error> missing(std::string_view which) {
        return shell::fail("the " + std::string(which) + " service is not available");
    }
    shell::App& app_;
};

}  // namespace

std::unique_ptr<Desktop> services_desktop(shell::App& app) { return std::make_unique<ServicesDesktop>(app); }

}  // namespace ormel
