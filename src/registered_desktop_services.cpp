/*
 * Forwards each desktop operation to one of three service pointers taken at construction, and
 * turns a null pointer into an error result. Every method goes through one helper, which tests the
 * pointer before making the call and puts the service's name into the message. The pointers are
 * neither owned nor replaced later, so a service that is missing at construction stays missing for
 * this object.
 */
#include "registered_desktop_services.h"

#include <string>
#include <utility>

#include "desktop/autostart.h"
#include "desktop/link_opener.h"
#include "desktop/notifications.h"

namespace ormel {
namespace {

// Runs `call` on `service`, or fails when the program has none.
template <class Service, class Call>
auto with(Service* service, std::string_view which, Call&& call) -> decltype(call(*service)) {
    if (service) return call(*service);
    // The return type is that of the call itself, bool result or void result, so what shell::fail
    // gives has to convert to both.
    return shell::fail("the " + std::string(which) + " service is not available");
}

}  // namespace

RegisteredDesktopServices::RegisteredDesktopServices(desktop::AutostartService* autostart,
                                                     desktop::LinkOpenerService* links,
                                                     desktop::NotificationService* notifications)
    : autostart_(autostart), links_(links), notifications_(notifications) {}

shell::Result<bool> RegisteredDesktopServices::autostart_enabled() {
    return with(autostart_, "start-at-login", [](auto& s) { return s.is_enabled(); });
}
shell::Result<void> RegisteredDesktopServices::enable_autostart() {
    return with(autostart_, "start-at-login", [](auto& s) { return s.enable(); });
}
shell::Result<void> RegisteredDesktopServices::disable_autostart() {
    return with(autostart_, "start-at-login", [](auto& s) { return s.disable(); });
}
shell::Result<void> RegisteredDesktopServices::open_link(std::string_view uri) {
    return with(links_, "link-opening", [&](auto& s) { return s.open(uri); });
}
shell::Result<void> RegisteredDesktopServices::show_desktop_notification(desktop::DesktopNotification notification) {
    // Captured by reference and moved only inside the call, so the notification is not moved from
    // when the service is missing.
    return with(notifications_, "notification", [&](auto& s) { return s.show_desktop(std::move(notification)); });
}
shell::Result<void> RegisteredDesktopServices::show_fallback_notification(std::string_view title,
                                                                          std::string_view body) {
    return with(notifications_, "notification", [&](auto& s) { return s.show_fallback(title, body); });
}

}  // namespace ormel
