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
    // Receives the warnings of a second launch. Empty: they are logged at debug level in the
    // "ormel-single-instance" log domain, which prints nothing unless G_MESSAGES_DEBUG asks
    // for it; the program shows no diagnostics of its own.
    std::function<void(std::string_view message)> diagnostics;
};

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
    void forward_launch(const shell::App& from);
    void receive(const ForwardFrame& frame);
    void warn(const std::string& message) const;

    SecondLaunchCallback callback_;
    std::unique_ptr<InstanceTransport> transport_;
    SingleInstanceOptions options_;
    shell::App* app_ = nullptr;
    bool first_ = false;
};

}  // namespace ormel::desktop
