// Desktop notifications: the primary path (a notification with a default action, so a click
// activates) and the notification service's own fallback (silent, no actions), handed to
// the platform's notification server (NotificationServer). Also the page script that
// replaces the page's Notification API.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/notification_server.h"
#include "shell/shell.h"

namespace ormel::desktop {

struct DesktopNotification {
    std::string app_id;  // the sender identity (desktop-entry hint)
    std::string title;   // already cut
    std::string body;    // already cut
    // Runs on the UI thread when the user activates the notification; the argument is the
    // activation's own text (the action key), which callers may ignore.
    std::function<void(std::string_view activation_args)> on_activated;
};

class NotificationService : public shell::Service {
public:
    explicit NotificationService(std::unique_ptr<NotificationServer> server);
    ~NotificationService() override;
    [[nodiscard]] std::string_view name() const override { return "notification"; }
    shell::Result<Flow> init(shell::App& app) override;
    [[nodiscard]] std::vector<shell::PageScript> page_scripts() const override;
    void on_exit(shell::App& app) override;

    // The desktop notification API: builds one notification with the default sound and
    // hands it to the notification server without waiting for its answer; fails only when
    // the bus cannot take the call. Keeps `on_activated` from the server's answer until the
    // server closes the notification.
    shell::Result<void> show_desktop(DesktopNotification notification);

    // True once the current notification server has said whether it reads body markup.
    [[nodiscard]] bool capabilities_known() const;

    // The notification service's own path: silent, no url, no activation. Reports success as
    // soon as the request is handed off; the outcome of the show itself is dropped.
    shell::Result<void> show_fallback(std::string_view title, std::string_view body);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// "&" "<" ">" '"' "'" as entities; everything else unchanged.
[[nodiscard]] std::string escape_markup(std::string_view text);

}  // namespace ormel::desktop
