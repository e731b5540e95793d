// The single-instance names on Windows: a named mutex "<identifier>-sim" in the logon
// session's namespace, and a hidden top-level receiver window of class "<identifier>-sic"
// titled "<identifier>-siw" to which a second launch sends one WM_COPYDATA message.
#pragma once

#include <memory>

#include "desktop/instance_transport.h"

namespace ormel::desktop::win32 {

// The message's dwData for a payload of each format.
inline constexpr unsigned long long kCopyDataFormat = 1543;
inline constexpr unsigned long long kCopyDataFormatLegacy = 1542;

class WindowInstanceTransport final : public InstanceTransport {
public:
    WindowInstanceTransport();
    ~WindowInstanceTransport() override;
    WindowInstanceTransport(const WindowInstanceTransport&) = delete;
    WindowInstanceTransport& operator=(const WindowInstanceTransport&) = delete;

    // Ours unless the mutex existed already (Taken) or cannot be made (Failed).
    Claim claim(std::string_view identifier) override;
    // Creates the receiver window on the calling thread, whose message loop then runs
    // `on_message` inside the window procedure; the sender waits until it has returned.
    bool listen(std::function<void(const ForwardFrame&)> on_message) override;
    [[nodiscard]] bool listening() const override;
    void stop_listening() override;
    // Releases the mutex, closes it and destroys the receiver window, in that order.
    void release() override;
    // One FindWindowW by class and title; when found, lets the window's process take the
    // foreground.
    bool find_receiver() override;
    int send(const ForwardFrame& frame, std::chrono::steady_clock::time_point deadline) override;
    [[nodiscard]] std::string current_directory() const override;
    // Windows hands no activation token from one launch to another.
    [[nodiscard]] std::string launch_token() const override { return {}; }

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace ormel::desktop::win32
