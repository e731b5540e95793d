// One running instance per user session: an exclusive lock in $XDG_RUNTIME_DIR and a Unix
// stream socket on which the first instance receives a second launch's working directory
// and arguments.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.h"

namespace ormel::desktop {

using SecondLaunchCallback =
    std::function<void(shell::App& app, const std::vector<std::string>& args, const std::string& cwd)>;

// The handshake's timing and where its two warnings go. The defaults are the program's;
// tests shorten the waits.
struct SingleInstanceOptions {
    // A second launch looks for the running instance's socket this many times, pausing after
    // each failed attempt (about 1 s in all: covers a first instance still starting).
    int search_attempts = 40;
    std::chrono::milliseconds search_pause{25};
    // Total time a second launch waits for its message to be sent and answered.
    std::chrono::milliseconds send_timeout{10000};
    // How long the running instance waits for a connected peer's whole message before it
    // drops the connection, so a stalled peer cannot hold up the others.
    std::chrono::milliseconds read_deadline{1000};
    // Receives the warnings of a second launch. Empty: they are logged at debug level in the
    // "ormel-single-instance" GLib log domain, which prints nothing unless G_MESSAGES_DEBUG
    // asks for it; the program shows no diagnostics of its own.
    std::function<void(std::string_view message)> diagnostics;
};

class SingleInstanceService : public shell::Service {
public:
    // Also takes this launch's activation token (XDG_ACTIVATION_TOKEN or DESKTOP_STARTUP_ID)
    // from the environment, before the window shell consumes it; construct it early.
    explicit SingleInstanceService(SecondLaunchCallback callback, SingleInstanceOptions options = {});
    ~SingleInstanceService() override;
    SingleInstanceService(const SingleInstanceService&) = delete;
    SingleInstanceService& operator=(const SingleInstanceService&) = delete;

    [[nodiscard]] std::string_view name() const override { return "single-instance"; }
    // First instance: claims the names and listens. Second: forwards and asks to exit 0.
    shell::Result<Flow> init(shell::App& app) override;
    // First instance: stops answering second launches, but keeps the names: they stay
    // taken while the rest of the quit runs (the window state is saved, the tray icon
    // removed), so a launch meanwhile does not start a second first instance.
    void on_exit(shell::App& app) override;
    // First instance: removes the socket and releases the lock; the last step of the quit.
    // Also done when the service is destroyed. Nothing for a second instance.
    void release();

    // True once init has made this process the first instance and it is listening.
    [[nodiscard]] bool listening() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace ormel::desktop
