// The platform seam of the single-instance service: the names a first instance holds, and
// the channel on which a second launch reaches it. The rules (who is first, how long to
// search, what is sent, what the receiver does with it) are in single_instance.cpp.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "desktop/instance_payload.h"

namespace ormel::desktop {

class InstanceTransport {
public:
    virtual ~InstanceTransport() = default;

    enum class Claim {
        Ours,         // this process holds the names now: the first instance
        Taken,        // another process holds them: a second instance
        Failed,       // the names are there but cannot be claimed: this process must not run as first
        Unavailable,  // there is no place for the names at all: this process runs alone, unlocked
    };
    virtual Claim claim(std::string_view identifier) = 0;

    // ---- first instance ----
    // Starts receiving on the event loop's thread. `on_message` runs once per complete
    // message; the sender is answered once it has returned. False: nothing listens.
    virtual bool listen(std::function<void(const ForwardFrame&)> on_message) = 0;
    [[nodiscard]] virtual bool listening() const = 0;
    // Stops answering, but keeps the names taken.
    virtual void stop_listening() = 0;
    // Gives the names up; nothing of the first instance remains.
    virtual void release() = 0;

    // ---- second instance ----
    // One attempt to find the running instance's receiver; true when it was found.
    virtual bool find_receiver() = 0;
    // Sends `frame` to the receiver found and waits for its answer until `deadline`:
    // 0, or the system's error code.
    virtual int send(const ForwardFrame& frame, std::chrono::steady_clock::time_point deadline) = 0;
    // This process's working directory as text; "" when it cannot be read.
    [[nodiscard]] virtual std::string current_directory() const = 0;
    // The token this launch was given to pass on ("" for none).
    [[nodiscard]] virtual std::string launch_token() const = 0;
};

}  // namespace ormel::desktop
