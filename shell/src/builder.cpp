/*
 * Walks the collected services and window handlers in their stored order to initialise them,
 * gather their page scripts and pass window events on.
 */
#include "shell/builder.h"

namespace shell {

// A code means a service asked to exit and the rest were not initialised; an empty optional means
// all were. An error ends the round too.
Result<std::optional<int>> Builder::init_services(App& app) {
    for (auto& service : services_) {
        const Service::Flow flow = TRY(service->init(app));
        if (flow.exit) return std::optional<int>(flow.code);
    }
    return std::optional<int>();
}

std::vector<Service*> Builder::service_list() const {
    std::vector<Service*> out;
    out.reserve(services_.size());
    for (const auto& s : services_) out.push_back(s.get());
    return out;
}

std::vector<PageScript> Builder::service_page_scripts() const {
    std::vector<PageScript> out;
    for (const auto& s : services_)
        for (auto& script : s->page_scripts()) out.push_back(std::move(script));
    return out;
}

// `gone` is asked before each call, since the previous one may have closed the window; once it
// returns true, `window` is not passed on again.
void Builder::deliver_window_event(App& app, Window& window, const WindowEvent& event,
                                   const std::function<bool()>& gone) {
    for (auto& service : services_) {
        if (gone()) return;
        service->on_window_event(app, window, event);
    }
    for (auto& handler : window_handlers_) {
        if (gone()) return;
        handler(app, window, event);
    }
}

}  // namespace shell
