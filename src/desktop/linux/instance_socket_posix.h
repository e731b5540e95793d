// The single-instance names on Linux with POSIX alone: the lock and the socket of
// desktop/linux/instance_socket_glib.h, claimed, reached and spoken to without GLib, so that
// the program's entry decides before it loads the toolkit. The listening side, which needs
// the event loop, is SocketInstanceTransport's.
#pragma once

#include <sys/un.h>

#include <chrono>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/linux/unique_fd.h"
#include "desktop/instance_transport.h"
#include "desktop/linux/instance_paths.h"

namespace ormel::desktop {

// What a launch's claim left it with. `outcome` Ours: `lock` holds the flock on `paths.lock`
// and the process is the first instance; Unavailable: nothing is held, the process runs alone.
struct ClaimedNames {
    InstanceTransport::Claim outcome = InstanceTransport::Claim::Unavailable;
    std::string identifier;
    InstancePaths paths;
    base::UniqueFd lock;
};

// Claims the names of `identifier` in the per-session folder and records the outcome in
// `out`: its paths whenever they are known (a second launch needs the socket's), the lock
// only for Ours. A repair of the lock file waits on `clock` for another launch's repair.
InstanceTransport::Claim claim_names(std::string_view identifier, ClaimedNames& out,
                                     base::Clock& clock = base::steady_clock());

// The address of the socket at `path`. A path too long for sockaddr_un (a deep runtime folder)
// is reached through its folder's descriptor as "/proc/self/fd/N/<name>", which `folder` keeps
// open meanwhile.
bool fill_address(const std::string& path, sockaddr_un& address, base::UniqueFd& folder);

// Makes `name` in the folder `dir` free, whatever is there (see the definition).
bool clear_name(int dir, const std::string& name);

// The other end of a connected Unix socket runs as this user.
bool peer_is_same_user(int fd);

// One attempt to connect to the receiver at `paths.socket`: a non-blocking socket to a peer
// of this user, or an invalid descriptor.
[[nodiscard]] base::UniqueFd connect_to_receiver(const InstancePaths& paths);

// Sends the whole frame on `fd` and reads the 4-byte answer before `deadline`: 0, or an
// errno value (EPROTO for an answer that is not the expected one).
int exchange_frame(int fd, std::string_view frame, std::chrono::steady_clock::time_point deadline);

// This process's working directory; "" when it cannot be read.
[[nodiscard]] std::string working_directory();

// The Wayland activation token or X11 startup-notification id this launch was given
// (XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID), "" for none or one not fit to pass on.
[[nodiscard]] std::string activation_token_from_environment();

// The transport of a launch that has not loaded the toolkit: it claims the names and, as a
// second launch, hands over. It never receives: a first instance passes its names on
// (take_names) to the SocketInstanceTransport that listens once the event loop exists.
class LaunchInstanceTransport final : public InstanceTransport {
public:
    // Takes this launch's activation token from the environment now, as the toolkit may
    // remove it later.
    LaunchInstanceTransport();

    Claim claim(std::string_view identifier) override;
    // Receiving needs an event loop this transport does not have: false.
    bool listen(std::function<void(const ForwardFrame&)> on_message) override;
    [[nodiscard]] bool listening() const override { return false; }
    void stop_listening() override {}
    // Gives the names up if they are still held here.
    void release() override;
    bool find_receiver() override;
    int send(const ForwardFrame& frame, std::chrono::steady_clock::time_point deadline) override;
    [[nodiscard]] std::string current_directory() const override { return working_directory(); }
    [[nodiscard]] std::string launch_token() const override { return token_; }

    // What the claim left, handed on; this transport holds nothing afterwards.
    [[nodiscard]] ClaimedNames take_names();

private:
    std::string token_;
    ClaimedNames names_;
    base::UniqueFd peer_;
};

}  // namespace ormel::desktop
