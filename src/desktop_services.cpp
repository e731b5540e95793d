// The Desktop interface over the services registered with the application.
#include "desktop/autostart.h"
#include "desktop/link_opener.h"
#include "desktop/notifications.h"
#include "desktop_access.h"

namespace ormel {
namespace {

// Carries out each desktop operation by passing it to the matching service registered with the
// application. Every override goes through with(), which looks the service up anew on each call,
// so no service pointer is kept between calls.
class ServicesDesktop final : public Desktop {
public:
    explicit ServicesDesktop(shell::App& app) : app_(app) {}

    // A missing service gives an error, not false, so callers can tell "off" from "unknown".
    shell::Result<bool> autostart_enabled() override {
        return with<desktop::AutostartService>("start-at-login", [](auto& s) { return s.is_enabled(); });
    }
    shell::Result<void> enable_autostart() override {
        return with<desktop::AutostartService>("start-at-login", [](auto& s) { return s.enable(); });
    }
    shell::Result<void> disable_autostart() override {
        return with<desktop::AutostartService>("start-at-login", [](auto& s) { return s.disable(); });
    }
    // Capturing `uri` by reference is enough because with() runs the lambda before it returns.
    shell::Result<void> open_link(std::string_view uri) override {
        return with<desktop::LinkOpenerService>("link-opening", [&](auto& s) { return s.open(uri); });
    }
    // The move is sound because with() runs the lambda at most once.
    shell::Result<void> show_desktop_notification(desktop::DesktopNotification notification) override {
        return with<desktop::NotificationService>("notification",
                                                  [&](auto& s) { return s.show_desktop(std::move(notification)); });
    }
    shell::Result<void> show_fallback_notification(std::string_view title, std::string_view body) override {
        return with<desktop::NotificationService>("notification",
                                                  [&](auto& s) { return s.show_fallback(title, body); });
    }

private:
    // Runs `call` on the registered service, or fails when the service is missing.
    template <class Service, class Call>
    auto with(std::string_view which, Call&& call) -> decltype(call(std::declval<Service&>())) {
        if (auto* s = app_.service<Service>()) return call(*s);
        // For "link-opening" the message reads "the link-opening service is not available".
        return shell::fail("the " + std::string(which) + " service is not available");
    }
    // Not owned: the application must outlive this object.
    shell::App& app_;
};

}  // namespace

std::unique_ptr<Desktop> services_desktop(shell::App& app) { return std::make_unique<ServicesDesktop>(app); }

}  // namespace ormel
