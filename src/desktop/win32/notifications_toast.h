// Desktop notifications on Windows: toasts from the Windows Runtime's
// Windows.UI.Notifications, sent as the application identifier.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "desktop/notification_server.h"

namespace ormel::desktop::win32 {

// The Windows major version as the kernel reports it (RtlGetVersion, which no
// compatibility setting bends); 0 when it cannot be read.
[[nodiscard]] unsigned long windows_major_version();

// Loads `document` into an XML document, makes a toast of it with `on_activated` (run on a
// thread of the desktop's notification system) as its activation handler, and shows it
// with the notifier of `sender`: S_OK, or the status of the first step that failed.
[[nodiscard]] long show_toast(const std::string& document, const std::string& sender,
                              std::function<void()> on_activated);

class ToastNotificationServer final : public NotificationServer {
public:
    ToastNotificationServer();
    ~ToastNotificationServer() override;
    ToastNotificationServer(const ToastNotificationServer&) = delete;
    ToastNotificationServer& operator=(const ToastNotificationServer&) = delete;

    // On the UI thread: activations reach the listener through a message window of its own.
    // Never fails: the fallback must stay available whatever happens here.
    shell::Result<void> start(Listener& listener) override;
    void stop() override;
    // The toast's text elements are plain text: the document escapes everything itself.
    [[nodiscard]] BodyMarkup body_markup() const override { return BodyMarkup::Unsupported; }
    // The toast with the default sound; waits 10 ms after handing it over.
    shell::Result<void> show(const NotificationRequest& request, Shown on_shown) override;
    // The silent fallback, shown on the caller's thread; its outcome is the result.
    shell::Result<void> show_fallback(const NotificationRequest& request) override;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace ormel::desktop::win32
