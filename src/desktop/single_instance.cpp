/*
 * Decides at launch whether this process runs, then lets later launches reach the one that does. A
 * claim on the names picks the role: a process that finds them taken searches for the running
 * instance, sends it one frame and exits, while the claimant listens and turns incoming frames
 * into calls of the callback. init must come first, since it sets the application pointer that
 * receive uses. At the end, on_exit stops the listening and release gives the names up; both act
 * only while first_ is set.
 */
#include "desktop/single_instance.h"

#include <utility>

#include "shell/log.h"

namespace ormel::desktop {

namespace {

constexpr std::string_view kLogDomain = "ormel-single-instance";

void warn(const SingleInstanceOptions& options, const std::string& message) {
    if (options.diagnostics)
        options.diagnostics(message);
    else
        shell::log::warning(kLogDomain, message);
}

// True when the running instance was found and answered.
bool forward_launch(InstanceTransport& transport, const std::vector<std::string>& args,
                    const SingleInstanceOptions& options) {
    bool found = false;
    // The pause follows each failed attempt, the last one included, so the defaults wait 40 x 25
    // ms = 1000 ms before giving up.
    for (int attempt = 0; attempt < options.search_attempts && !found; ++attempt) {
        found = transport.find_receiver();
        if (!found) options.clock->sleep_for(options.search_pause);
    }
    if (!found) {
        // Computed from the options, not measured: time spent inside find_receiver is not part of
        // the reported figure.
        const auto waited = options.search_pause * options.search_attempts;
        warn(options,
             "single_instance detected an existing instance mutex, but the target window was not found within " +
                 std::to_string(waited.count()) + "ms");
        return false;
    }
    ForwardFrame frame;
    frame.format = kPayloadFormat;
    frame.payload = encode_payload(transport.current_directory(), args);
    frame.token = transport.launch_token();
    if (frame.payload.size() > kMaxPayloadBytes) {
        // Never sent oversized: the running instance still comes forward, without them.
        shell::log::warning(kLogDomain, "the working directory and arguments (" + std::to_string(frame.payload.size()) +
                                            " bytes) are too long to hand to the running instance (at most " +
                                            std::to_string(kMaxPayloadBytes) +
                                            " bytes); it is brought forward without them");
        frame.payload.clear();
    }
    // The deadline is a point in time taken after the search, so the search uses up none of
    // send_timeout.
    const int error = transport.send(frame, options.clock->now() + options.send_timeout);
    if (error != 0)
        warn(options, "single_instance failed to forward arguments to the running instance within " +
                          std::to_string(options.send_timeout.count()) + "ms (error " + std::to_string(error) + ")");
    return error == 0;
}

}  // namespace

LaunchDecision decide_launch(InstanceTransport& transport, std::string_view identifier,
                             const std::vector<std::string>& args, const SingleInstanceOptions& options) {
    using Role = LaunchDecision::Role;
    // Only where the names have no place at all does this process run alone without them.
    switch (transport.claim(identifier)) {
        case InstanceTransport::Claim::Ours:
            return {Role::First, 0};
        case InstanceTransport::Claim::Taken:
            // The names are held elsewhere, so this process ends with 0 even if the hand-over
            // failed; forward_launch has already reported that.
            forward_launch(transport, args, options);
            return {Role::Exit, 0};
        case InstanceTransport::Claim::Failed:
            // The names exist but cannot be claimed: running now could make a second first
            // instance. A running instance that answers still gets the launch.
            if (forward_launch(transport, args, options)) return {Role::Exit, 0};
            shell::log::failure(kLogDomain,
                                "cannot claim the single-instance lock, and no running instance answers; "
                                "not starting a second one");
            return {Role::Exit, 1};
        case InstanceTransport::Claim::Unavailable:
            return {Role::Alone, 0};
    }
    return {Role::Alone, 0};
}

SingleInstanceService::SingleInstanceService(SecondLaunchCallback callback,
                                             std::unique_ptr<InstanceTransport> transport,
                                             SingleInstanceOptions options)
    : callback_(std::move(callback)), transport_(std::move(transport)), options_(std::move(options)) {}

SingleInstanceService::~SingleInstanceService() { release(); }

// After release this is false whatever the transport says, because first_ is cleared there.
bool SingleInstanceService::listening() const { return first_ && transport_->listening(); }

shell::Result<shell::Service::Flow> SingleInstanceService::init(shell::App& app) {
    app_ = &app;
    const LaunchDecision decision = decide_launch(*transport_, app.config().identifier, app.args(), options_);
    switch (decision.role) {
        case LaunchDecision::Role::Exit:
            return Flow{.exit = true, .code = decision.code};
        case LaunchDecision::Role::Alone:
            return Flow{};
        case LaunchDecision::Role::First:
            break;
    }
    // Set before listening starts, because release does nothing while first_ is false: after a
    // failed listen, the call below would otherwise leave the names claimed.
    first_ = true;
    // A first instance nobody can reach would hold the names for nothing: every later launch
    // would find them taken and end without bringing anything forward.
    if (!transport_->listen([this](const ForwardFrame& frame) { receive(frame); })) {
        release();
        std::fprintf(stderr,
                     "cannot publish this instance for later launches to reach; not starting one that nobody could "
                     "bring forward\n");
        return Flow{.exit = true, .code = 1};
    }
    return Flow{};
}

void SingleInstanceService::receive(const ForwardFrame& frame) {
    // Another format is answered without acting on it.
    auto launch = decode_payload(frame.format, frame.payload);
    if (!launch) return;
    // The token is stored before the callback runs, so a window the callback raises can already
    // use it. A launch without an accepted token still reaches the callback.
    if (std::string token = accepted_token(frame.token); !token.empty()) app_->set_activation_token(std::move(token));
    if (callback_) callback_(*app_, launch->args, launch->cwd);
}

void SingleInstanceService::on_exit(shell::App& /*app*/) {
    if (first_) transport_->stop_listening();
}

void SingleInstanceService::release() {
    if (first_) transport_->release();
    // Clearing the flag makes a repeated call do nothing: the destructor calls this again after an
    // explicit release, and the transport is then left alone.
    first_ = false;
}

}  // namespace ormel::desktop
