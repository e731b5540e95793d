// The single-instance names on Linux, in the per-session runtime folder: an exclusive flock
// on "<identifier>-sim" and a Unix stream socket "<identifier>-siw" on which the first
// instance receives one frame per second launch (desktop/linux/instance_frame.h), answered
// once the receiver has run, on the GLib event loop. Peers must run as this user
// (SO_PEERCRED). Claiming and the second launch's side, with POSIX alone, are
// desktop/linux/instance_socket_posix.h.
#pragma once

#include <chrono>
#include <memory>

#include "desktop/instance_transport.h"
#include "desktop/linux/instance_socket_posix.h"

namespace ormel::desktop {

class SocketInstanceTransport final : public InstanceTransport {
public:
    // Takes this launch's activation token (XDG_ACTIVATION_TOKEN or DESKTOP_STARTUP_ID) from
    // the environment: GTK's initialisation, which runs before the services are initialised,
    // takes DESKTOP_STARTUP_ID out of it, so construct this early. `read_deadline`: how long
    // the running instance waits for a connected peer's whole frame before it drops the
    // connection, so a stalled peer cannot hold up the others. `clock`: what a claim's wait
    // for another launch pauses on.
    explicit SocketInstanceTransport(std::chrono::milliseconds read_deadline = std::chrono::milliseconds{1000},
                                     base::Clock& clock = base::steady_clock());
    // Takes over names this launch claimed before the event loop existed (the entry's
    // LaunchInstanceTransport): claim() for their identifier returns the outcome they were
    // claimed with, Ours or Unavailable, without claiming again.
    explicit SocketInstanceTransport(ClaimedNames claimed,
                                     std::chrono::milliseconds read_deadline = std::chrono::milliseconds{1000});
    ~SocketInstanceTransport() override;
    SocketInstanceTransport(const SocketInstanceTransport&) = delete;
    SocketInstanceTransport& operator=(const SocketInstanceTransport&) = delete;

    Claim claim(std::string_view identifier) override;
    bool listen(std::function<void(const ForwardFrame&)> on_message) override;
    [[nodiscard]] bool listening() const override;
    void stop_listening() override;
    void release() override;
    bool find_receiver() override;
    int send(const ForwardFrame& frame, std::chrono::steady_clock::time_point deadline) override;
    [[nodiscard]] std::string current_directory() const override;
    [[nodiscard]] std::string launch_token() const override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace ormel::desktop
