// The platform seam of the notification service: the desktop's notification server. On
// Linux it is org.freedesktop.Notifications on the session bus
// (desktop/linux/notifications_dbus.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace ormel::desktop {

// One notification as the server is to get it; the texts are final.
struct NotificationRequest {
    std::string app_name;   // the program's name
    std::string sender_id;  // the sender identity: the application identifier
    std::string summary;
    std::string body;
    bool activatable = false;  // a click activates (a default action)
    bool silent = false;       // no sound
};

// Whether the current server reads the body as markup.
enum class BodyMarkup { Unknown, Supported, Unsupported };

class NotificationServer {
public:
    virtual ~NotificationServer() = default;

    // What the server says about notifications it was handed; `server` names the server
    // that speaks, so that only the one that gave an id may speak for it.
    struct Listener {
        virtual ~Listener() = default;
        virtual void on_action(std::uint32_t id, std::string_view server, std::string_view action) = 0;
        virtual void on_activation_token(std::uint32_t id, std::string_view server, std::string_view token) = 0;
        virtual void on_closed(std::uint32_t id, std::string_view server) = 0;
    };

    // Connects on the UI thread, whose loop then delivers the listener's calls. A failure
    // is no reason to stop the program: each show then fails with its text.
    virtual shell::Result<void> start(Listener& listener) = 0;
    // Stops: answers still on their way touch nothing any more.
    virtual void stop() = 0;
    [[nodiscard]] virtual BodyMarkup body_markup() const = 0;

    using Shown = std::function<void(std::uint32_t id, std::string server)>;
    // Shows the notification and reports whether the desktop took it: a refusal is an error,
    // so the caller can fall back. `on_shown` runs, before this returns, with the id the
    // server gave (not at all if it refuses or gives none in time).
    virtual shell::Result<void> show(const NotificationRequest& request, Shown on_shown) = 0;
    // The fallback: shown the same way, nothing asked for back; its outcome is the result.
    virtual shell::Result<void> show_fallback(const NotificationRequest& request) = 0;
};

}  // namespace ormel::desktop
