// One running instance per user session. The first launch claims the instance names and
// receives; a later launch hands it its working directory and arguments and exits 0. The
// names and the channel are the platform's (InstanceTransport); the rules are here.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "desktop/instance_transport.h"
#include "shell/shell.h"

namespace ormel::desktop {

using SecondLaunchCallback =
    std::function<void(shell::App& app, const std::vector<std::string>& args, const std::string& cwd)>;

// The handshake's timing and where its two warnings go. The defaults are the program's;
// tests shorten the waits.
struct SingleInstanceOptions {
    // A second launch looks for the running instance this many times, pausing after each
    // failed attempt (about 1 s in all: covers a first instance still starting).
    int search_attempts = 40;
    std::chrono::milliseconds search_pause{25};
    // Total time a second launch waits for its message to be sent and answered.
    std::chrono::milliseconds send_timeout{10000};
    // What the search pauses on and the send's deadline counts from.
    base::Clock* clock = &base::steady_clock();
    // Receives the warnings of a second launch. Empty: they are logged as warnings in the
    // "ormel-single-instance" log domain, so a launch whose hand-over failed says so on
    // standard error (and still exits 0).
    std::function<void(std::string_view message)> diagnostics;
};

// The decision every launch makes before anything else: claim the names, or hand this launch
// to the running instance. Needs no application, so an entry point can make it before it
// loads the window shell; SingleInstanceService::init makes it the same way.
struct LaunchDecision {
    enum class Role {
        First,  // this process holds the names: it runs and receives later launches
        Alone,  // the names have no place at all: it runs without them
        Exit,   // handed over, or must not run: end with `code`
    };
    Role role = Role::First;
    int code = 0;
};
[[nodiscard]] LaunchDecision decide_launch(InstanceTransport& transport, std::string_view identifier,
                                           const std::vector<std::string>& args,
                                           const SingleInstanceOptions& options = {});

class SingleInstanceService : public shell::Service {
public:
    SingleInstanceService(SecondLaunchCallback callback, std::unique_ptr<InstanceTransport> transport,
                          SingleInstanceOptions options = {});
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
    // First instance: gives the names up; the last step of the quit. Also done when the
    // service is destroyed. Nothing for a second instance.
    void release();

    // True once init has made this process the first instance and it is listening.
    [[nodiscard]] bool listening() const;

private:
    void receive(const ForwardFrame& frame);

    SecondLaunchCallback callback_;
    std::unique_ptr<InstanceTransport> transport_;
    SingleInstanceOptions options_;
    shell::App* app_ = nullptr;
    bool first_ = false;
};

}  // namespace ormel::desktop
