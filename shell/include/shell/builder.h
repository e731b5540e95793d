// Application builder: services in registration order, the command dispatch, the set-up
// step and window-event handlers; build() is implemented by the backend (shell/gtk).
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

class Builder {
public:
    Builder& service(std::unique_ptr<Service> service) {
        services_.push_back(std::move(service));
        return *this;
    }
    Builder& commands(CommandDispatch dispatch) {
        dispatch_ = std::move(dispatch);
        return *this;
    }
    Builder& setup(SetupStep step) {
        setup_ = std::move(step);
        return *this;
    }
    Builder& on_window_event(WindowEventHandler handler) {
        window_handlers_.push_back(std::move(handler));
        return *this;
    }

    // Brings up the core and initialises the services in order. A service asking to exit
    // (a second instance) yields an Application whose run() returns that code at once.
    [[nodiscard]] Result<std::unique_ptr<Application>> build(AppConfig config, std::vector<std::string> args) &&;

    // What every backend's application does with what was gathered here (shell/src/builder.cpp).
    // Initialises the services in order; the exit code of one that asks to exit (a second
    // instance), after which no other is initialised.
    [[nodiscard]] Result<std::optional<int>> init_services(App& app);
    [[nodiscard]] std::vector<Service*> service_list() const;
    [[nodiscard]] std::vector<PageScript> service_page_scripts() const;
    // A window's event to the services, then to the handlers; they may close or destroy the
    // window, so `gone` is asked before each step.
    void deliver_window_event(App& app, Window& window, const WindowEvent& event, const std::function<bool()>& gone);

    std::vector<std::unique_ptr<Service>> services_;
    CommandDispatch dispatch_;
    SetupStep setup_;
    std::vector<WindowEventHandler> window_handlers_;
};

}  // namespace shell
