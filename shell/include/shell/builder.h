// Application builder: services in registration order, the command dispatch, the set-up
// step and window-event handlers; build() is implemented by each backend, whose application
// core (shell/app_core.h) takes what was gathered.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shell/command.h"
#include "shell/config.h"
#include "shell/shell.h"

namespace shell {

class Application {
public:
    virtual ~Application() = default;
    // Runs the event loop; returns the exit code passed to App::exit.
    virtual int run() = 0;
};

using SetupStep = std::function<Result<void>(App&)>;
using WindowEventHandler = std::function<void(App&, Window&, const WindowEvent&)>;

// What a Builder gathered, as the application core (shell/app_core.h) takes it.
struct AppParts {
    std::vector<std::unique_ptr<Service>> services;  // in registration order
    CommandDispatch dispatch;
    SetupStep setup;
    std::vector<WindowEventHandler> window_handlers;
};

class Builder {
public:
    Builder& service(std::unique_ptr<Service> service) {
        parts_.services.push_back(std::move(service));
        return *this;
    }
    Builder& commands(CommandDispatch dispatch) {
        parts_.dispatch = std::move(dispatch);
        return *this;
    }
    Builder& setup(SetupStep step) {
        parts_.setup = std::move(step);
        return *this;
    }
    Builder& on_window_event(WindowEventHandler handler) {
        parts_.window_handlers.push_back(std::move(handler));
        return *this;
    }

    // Brings up the backend and initialises the services in order. A service asking to exit
    // (a second instance) yields an Application whose run() returns that code at once.
    [[nodiscard]] Result<std::unique_ptr<Application>> build(AppConfig config, std::vector<std::string> args) &&;

    // What was gathered, handed to the application core.
    [[nodiscard]] AppParts take() && { return std::move(parts_); }

private:
    AppParts parts_;
};

}  // namespace shell
