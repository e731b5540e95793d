// The notification server on Linux: org.freedesktop.Notifications on the session bus.
// https://specifications.freedesktop.org/notification-spec/latest/
#pragma once

#include <memory>
#include <string>

#include "desktop/notification_server.h"

namespace ormel::desktop {

// Where the binding finds the notification server.
struct NotificationOptions {
    std::string bus_address;  // empty: the session bus
    // How long a show waits for the server's answer, holding the UI thread. A server that has
    // not answered by then is taken to have the notification (it may yet show it, so nothing
    // is shown in its place); that one cannot be activated.
    int reply_timeout_ms = 5000;
};

class DbusNotificationServer final : public NotificationServer {
public:
    explicit DbusNotificationServer(NotificationOptions options = {});
    ~DbusNotificationServer() override;
    DbusNotificationServer(const DbusNotificationServer&) = delete;
    DbusNotificationServer& operator=(const DbusNotificationServer&) = delete;

    shell::Result<void> start(Listener& listener) override;
    void stop() override;
    [[nodiscard]] BodyMarkup body_markup() const override;
    shell::Result<void> show(const NotificationRequest& request, Shown on_shown) override;
    shell::Result<void> show_fallback(const NotificationRequest& request) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace ormel::desktop
